// main() of every test binary that opens sockets: refuses to run outside a
// private network namespace.
#include <gtest/gtest.h>

#include "sim/netns_guard.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qdx::test::RequirePrivateNetwork();
    return RUN_ALL_TESTS();
}
