// The main of the socket tests built for Windows. They run only under Wine in a
// private network namespace (tests/windows/wine_run.sh started through
// tests/netns_run.sh), never on a real Windows machine or on the host's
// network: under Wine, a Windows program reads the Linux /proc, and its own
// network namespace lists other interfaces than that of process 1.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

bool UnderWine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The interface names of /proc/PID/net/dev (empty when it cannot be read).
std::set<std::string> Interfaces(const char* path) {
    std::set<std::string> names;
    std::ifstream in(path);
    std::string line;
    for (int n = 0; std::getline(in, line); ++n) {
        const auto colon = line.find(':');
        if (n >= 2 && colon != std::string::npos) {
            std::istringstream name(line.substr(0, colon));
            std::string word;
            name >> word;
            names.insert(word);
        }
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (!UnderWine()) {
        std::fprintf(stderr,
                     "refusing to run: these tests open sockets and run only under Wine, "
                     "in a private network namespace (tests/windows/wine_run.sh)\n");
        return 2;
    }
    const auto self = Interfaces("/proc/self/net/dev");
    const auto init = Interfaces("/proc/1/net/dev");
    if (self.empty() || init.empty() || self == init) {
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
