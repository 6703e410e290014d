#include "core/system.h"

#include "base/net_cards.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <netinet/in.h>
#include <unistd.h>
#endif

namespace qdx::core {

void LocalTime(std::time_t when, std::tm* out) {
#ifdef _WIN32
    ::localtime_s(out, &when);
#else
    ::localtime_r(&when, out);
#endif
}

void UtcTime(std::time_t when, std::tm* out) {
#ifdef _WIN32
    ::gmtime_s(out, &when);
#else
    ::gmtime_r(&when, out);
#endif
}

std::string UserStateDirectory() {
#ifdef _WIN32
    // $XDG_STATE_HOME when the user set it (a shell of Unix tools, or Wine),
    // else the Windows place.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] != '\0') {
        return state;
    }
    const char* local = std::getenv("LOCALAPPDATA");
    return local != nullptr && local[0] != '\0' ? std::string(local) : std::string();
#else
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return state;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state";
    }
    return {};
#endif
}

bool MakeDirectory(const std::string& path) {
#ifdef _WIN32
    return ::_mkdir(path.c_str()) == 0 || errno == EEXIST;
#else
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
#endif
}

std::string CardNameFor(std::uint32_t address) {
    const std::vector<base::NetCard> addresses = base::ListIpv4Addresses();
    const base::NetCard* card = base::CardHolding(addresses, address);
    return card == nullptr ? std::string{} : card->name;
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return ::_isatty(::_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

void UseUtf8Console() {
#ifdef _WIN32
    ::SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace qdx::core
