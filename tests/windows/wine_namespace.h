// What the Windows programs' namespace checks share: whether this process runs
// under Wine, and the interfaces a /proc/PID/net/dev lists. Under Wine a
// Windows program reads the Linux /proc, and its own network namespace lists
// other interfaces than that of process 1.
#pragma once

#include <windows.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace qdx::test::wine {

inline bool UnderWine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The interface names of /proc/PID/net/dev (empty when it cannot be read).
inline std::set<std::string> Interfaces(const char* path) {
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

// This process's own network namespace, not that of process 1.
inline bool InOwnNamespace() {
    const auto self = Interfaces("/proc/self/net/dev");
    const auto init = Interfaces("/proc/1/net/dev");
    return !self.empty() && !init.empty() && self != init;
}

}  // namespace qdx::test::wine
