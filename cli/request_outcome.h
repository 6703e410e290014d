// One request on the command's library context and the outcome event it
// brings, reported as the desktop program words it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

#include "json_line.h"
#include "library_events.h"

namespace qdx::cli {

// The outcome event's message as a line shows it, in the run's language;
// empty for a code that is no outcome. (JSON and the journal keep the
// desktop program's own, core::EventMessage.)
const char* OutcomeText(std::int32_t code);
// The same outcome as a word for scripts ("restarted", "reset_failed", ...),
// beside the event's code in a JSON line; empty for a code that is no outcome.
const char* OutcomeWord(std::int32_t code);

// Waits up to bound for the first event with one of codes, then prints the
// program's message for it (or, with json, the fields of line and the event)
// on stdout. kExitOk for a success, kExitFailed for a failure or no event.
int ReportOutcome(Session& session, const char* command, std::initializer_list<std::int32_t> codes,
                  std::chrono::milliseconds bound, bool json, JsonObject line);

// Sends one request and waits for its outcome event. The library ignores a
// request of a kind that is still running and raises the outcome before its
// worker has quite ended, so the next request of a series could be ignored:
// a request that brings no event within firstWait is sent once more, and
// after an outcome the caller's next request waits a moment (settle).
std::optional<Event> RequestAndWait(Session& session, const std::function<std::int32_t()>& request,
                                    std::initializer_list<std::int32_t> codes,
                                    std::chrono::milliseconds firstWait,
                                    std::chrono::milliseconds bound, std::int32_t* rc);

}  // namespace qdx::cli
