// What the configuration commands of qdxctl share: refusing bad arguments, and
// waiting for the library's outcome event of one request and reporting it as
// the desktop program words it.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "args.h"
#include "json_line.h"
#include "library_events.h"

namespace qdx::cli {

// Says why on stderr, with the usage line; gives kExitUsage.
int RefuseUsage(const CommandSpec& spec, const std::string& why);

// A dotted IPv4 address as the address parser reads it (four decimal parts;
// a leading zero is decimal): core::CanonicalDotted gives the text to send.
bool IsDottedAddress(const std::string& text);

// Waits up to bound for the first event with one of codes, then prints the
// program's message for it (or, with json, the fields of line and the event)
// on stdout. kExitOk for a success, kExitFailed for a failure or no event.
int ReportOutcome(Session& session, const char* command, std::initializer_list<std::int32_t> codes,
                  std::chrono::milliseconds bound, bool json, JsonObject line);

}  // namespace qdx::cli
