#include "debug_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "seams.h"

namespace qdx {
void DebugOutput(const std::string& line) {
    if (seams::SendToDebugSink(line)) {
        return;
    }
    static const bool enabled = std::getenv("QDXNET_DEBUG") != nullptr;
    if (enabled) {
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

std::string FormatDebugLine(const char* format, ...) {
    char buffer[260];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer
                                   ? static_cast<std::size_t>(n)
                                   : sizeof buffer - 1);
}

}  // namespace qdx
