#include "core/system.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <iphlpapi.h>
#include <windows.h>
#else
#include <ifaddrs.h>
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
    std::string name;
#ifdef _WIN32
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                    &size);
    }
    if (rc != NO_ERROR) {
        return name;
    }
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr;
         a = a->Next) {
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            const unsigned bits = u->OnLinkPrefixLength;
            if (in == nullptr || in->sin_family != AF_INET || bits > 32) {
                continue;
            }
            const std::uint32_t mask = htonl(bits == 0 ? 0u : ~0u << (32 - bits));
            if (name.empty() && (in->sin_addr.s_addr & mask) == (address & mask)) {
                char utf8[256];
                const int n = ::WideCharToMultiByte(CP_UTF8, 0, a->FriendlyName, -1, utf8,
                                                    sizeof utf8, nullptr, nullptr);
                name = n > 0 ? std::string(utf8) : std::string(a->AdapterName);
            }
        }
    }
#else
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return name;
    }
    for (const ifaddrs* i = list; i != nullptr && name.empty(); i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr ||
            i->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        const auto* m = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask);
        if ((a->sin_addr.s_addr & m->sin_addr.s_addr) == (address & m->sin_addr.s_addr)) {
            name = i->ifa_name;
        }
    }
    ::freeifaddrs(list);
#endif
    return name;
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
