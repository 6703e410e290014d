// The system layer's parts that are alike on every system, built on the
// calls of system_posix.cpp / system_win.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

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

namespace {

bool IsSet(const char* v) {
    return v != nullptr && v[0] != '\0';
}

}  // namespace

std::string LanguageCode(std::string_view tag) {
    std::string code;
    for (const char c : tag) {
        if (c == '_' || c == '-' || c == '.' || c == '@') {
            break;
        }
        code += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return code;
}

std::vector<std::string> MessageLanguagesFrom(const char* language, const char* lcAll,
                                              const char* lcMessages, const char* lang) {
    const char* locale = IsSet(lcAll) ? lcAll : IsSet(lcMessages) ? lcMessages : lang;
    if (!IsSet(locale)) {
        return {};
    }
    const std::string_view name(locale);
    if (name == "C" || name == "POSIX" || name.substr(0, 2) == "C.") {
        return {};
    }
    std::vector<std::string> out;
    const auto add = [&out](std::string_view tag) {
        std::string code = LanguageCode(tag);
        if (!code.empty() && std::find(out.begin(), out.end(), code) == out.end()) {
            out.push_back(std::move(code));
        }
    };
    if (IsSet(language)) {
        std::string_view rest(language);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    add(name);
    return out;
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
