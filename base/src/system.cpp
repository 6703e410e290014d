// The system layer's parts that are alike on every system, built on the
// calls of system_posix.cpp / system_win.cpp.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/files.h"
#include "base/system.h"

namespace qdx::base {

bool MakeFolders(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
            if (!MakeDirectory(dir.substr(0, i))) {
                return false;
            }
        }
    }
    return true;
}

std::uint32_t TimeDivisorFromEnvironment() {
    const char* v = std::getenv(kTimeDivisorVariable);
    if (v == nullptr) {
        return 1;
    }
    const unsigned long d = std::strtoul(v, nullptr, 10);
    return d >= 1 && d <= 1000000 ? static_cast<std::uint32_t>(d) : 1;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int OpenRegularFile(const std::string& path) {
    std::uint64_t size = 0;
    int error = 0;
    const int fd = OpenRegularFile(path.c_str(), &size, &error);
    if (fd < 0) {
        errno = error;
    }
    return fd;
}

}  // namespace qdx::base
