// The main of the socket tests built for Windows. They run only under Wine in a
// private network namespace (tests/windows/wine_run.sh started through
// tests/netns_run.sh), never on a real Windows machine or on the host's
// network: under Wine, a Windows program reads the Linux /proc, and its own
// network namespace lists other interfaces than that of process 1.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <cstdio>

#include "wine_namespace.h"

int main(int argc, char** argv) {
    if (!qdx::test::wine::UnderWine()) {
        std::fprintf(stderr,
                     "refusing to run: these tests open sockets and run only under Wine, "
                     "in a private network namespace (tests/windows/wine_run.sh)\n");
        return 2;
    }
    if (!qdx::test::wine::InOwnNamespace()) {
        std::fprintf(stderr, "refusing to run: not in a private network namespace\n");
        return 2;
    }
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    ::WSACleanup();
    return rc;
}
