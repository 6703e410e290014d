#include "core/system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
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

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return ::_isatty(::_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

void UseUtf8Console() {
#ifdef _WIN32
    ::SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace qdx::core
