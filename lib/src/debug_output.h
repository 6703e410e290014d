#pragma once

#include <string>

namespace qdx {

// One diagnostic line, UTF-8, as formatted. Written to stderr when the
// environment variable QDXNET_DEBUG is set, else dropped; tests capture it.
void DebugOutput(const std::string& line);

// printf-style formatting into the 260-byte buffer the diagnostics are
// formatted into; longer lines are cut.
std::string FormatDebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qdx
