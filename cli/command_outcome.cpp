#include "command_outcome.h"

#include <cstdio>
#include <optional>

#include "core/camera_address.h"
#include "core/event_messages.h"

namespace qdx::cli {

using Clock = std::chrono::steady_clock;

int RefuseUsage(const CommandSpec& spec, const std::string& why) {
    std::fprintf(stderr, "qdxctl %s: %s\n", spec.name, why.c_str());
    PrintUsageLine(spec, stderr);
    return kExitUsage;
}

bool IsDottedAddress(const std::string& text) {
    return core::ParseDotted(text).has_value();
}

int ReportOutcome(Session& session, const char* command, std::initializer_list<std::int32_t> codes,
                  std::chrono::milliseconds bound, bool json, JsonObject line) {
    const std::optional<Event> e = session.Events().WaitForCode(codes, Clock::now() + bound);
    if (!e) {
        // The library always reports; this is only a guard against a hang.
        std::fprintf(stderr, "qdxctl %s: no outcome from the library within %lld s\n", command,
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::seconds>(bound).count()));
        return kExitFailed;
    }
    const bool ok = core::EventIsSuccess(e->code);
    const std::string message(core::EventMessage(e->code));
    if (json) {
        line.Number("event", e->code).Text("message", message).Bool("ok", ok);
        std::printf("%s\n", line.Str().c_str());
    } else {
        std::printf("%s\n", message.c_str());
    }
    std::fflush(stdout);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace qdx::cli
