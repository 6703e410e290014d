// main() of the fault campaigns: refuses to run outside a private network
// namespace, makes the second namespace's cameras while the process has no
// other thread (it forks), runs the campaigns and prints their table.
#include <gtest/gtest.h>

#include <cstdio>

#include "campaign_support.h"
#include "sim/netns_guard.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qdx::test::RequirePrivateNetwork();
    const qdx::camp::Settings& s = qdx::camp::TheSettings();
    std::printf("campaigns: %d iterations, seed %u%s\n", s.iterations, s.seed,
                s.only >= 0 ? (", iteration " + std::to_string(s.only) + " only").c_str() : "");
    qdx::camp::StartBroadcastCameras();
    const int rc = RUN_ALL_TESTS();
    qdx::camp::StopBroadcastCameras();
    qdx::camp::PrintTable();
    return rc;
}
