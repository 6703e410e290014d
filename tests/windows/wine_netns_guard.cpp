// The namespace check of the programs built for Windows (the window tests,
// the list and picture programs): they run only under Wine in a private network
// namespace, never on a real Windows machine or on the host's network. Under
// Wine a Windows program reads the Linux /proc, and its own network namespace
// lists other interfaces than that of process 1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "sim/netns_guard.h"

namespace qdx::test {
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

bool InPrivateNetwork() {
    if (!UnderWine()) {
        return false;
    }
    const auto self = Interfaces("/proc/self/net/dev");
    const auto init = Interfaces("/proc/1/net/dev");
    return !self.empty() && !init.empty() && self != init;
}

void RequirePrivateNetwork() {
    if (!InPrivateNetwork()) {
        std::fprintf(stderr,
                     "refusing to run: this program opens sockets and runs only under Wine, "
                     "in a private network namespace (tests/windows/wine_gui_run.sh)\n");
        std::exit(2);
    }
}

}  // namespace qdx::test
