#include "command_outcome.h"

#include <cstdio>
#include <optional>

#include "core/event_messages.h"
#include "core/system.h"

namespace qdx::cli {

using Clock = std::chrono::steady_clock;

int RefuseUsage(const CommandSpec& spec, const std::string& why) {
    std::fprintf(stderr, "qdxctl %s: %s\n", spec.name, why.c_str());
    PrintUsageLine(spec, stderr);
    return kExitUsage;
}

bool IsDottedAddress(const std::string& text) {
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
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

int RunCameraCommand(const CommandSpec& spec, int argc, char** argv,
                     std::int32_t(QDX_CALL* request)(SearchContext*, const char*),
                     std::initializer_list<std::int32_t> outcomes) {
    Args args;
    if (auto exit = ParseArgs(spec, argc, argv, &args)) {
        return *exit;
    }
    const std::string ip = args.Operands().front();
    if (!IsDottedAddress(ip)) {
        return RefuseUsage(spec, "not an IPv4 address: '" + ip + "'");
    }
    Session session;
    if (!session.Ok()) {
        return kExitFailed;
    }
    const std::int32_t rc = request(session.Handle(), ip.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "qdxctl %s: the library refused the request (code %d)\n", spec.name,
                     rc);
        return kExitFailed;
    }
    JsonObject line;
    line.Text("command", spec.name).Text("ip", ip);
    // The library's wait is 34 ms; the bound only guards against a hang.
    return ReportOutcome(session, spec.name, outcomes, std::chrono::seconds(5), args.Has("--json"),
                         line);
}

}  // namespace qdx::cli
