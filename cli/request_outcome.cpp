#include "request_outcome.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "args.h"
#include "core/event_messages.h"
#include "messages.h"

namespace qdx::cli {

using Clock = std::chrono::steady_clock;

const char* OutcomeText(std::int32_t code) {
    switch (code) {
        case MSG_UC_MODIFY_REPLY:
        case MSG_MC_MODIFY_REPLY:
            return Tr(Msg::kEvtModified);
        case EVT_MODIFY_FAILED:
            return Tr(Msg::kEvtModifyFailed);
        case MSG_REBOOT_REPLY:
            return Tr(Msg::kEvtRebooted);
        case EVT_REBOOT_FAILED:
            return Tr(Msg::kEvtRebootFailed);
        case MSG_RESET_REPLY:
            return Tr(Msg::kEvtReset);
        case EVT_RESET_FAILED:
            return Tr(Msg::kEvtResetFailed);
        case EVT_TIME_SYNC_SENT:
            return Tr(Msg::kEvtTimeSent);
        case EVT_TIME_SYNC_FAILED:
            return Tr(Msg::kEvtTimeFailed);
        default:
            return "";
    }
}

int ReportOutcome(Session& session, const char* command, std::initializer_list<std::int32_t> codes,
                  std::chrono::milliseconds bound, bool json, JsonObject line) {
    const std::optional<Event> e = session.Events().WaitForCode(codes, Clock::now() + bound);
    if (!e) {
        // The library always reports; this is only a guard against a hang.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
        std::fprintf(stderr, "qdxctl %s: %s\n", command,
                     Tr(Msg::kNoOutcomeWithin, {std::to_string(seconds)}).c_str());
        return kExitFailed;
    }
    const bool ok = core::EventIsSuccess(e->code);
    const std::string message(core::EventMessage(e->code));
    if (json) {
        line.Number("event", e->code).Text("event_word", OutcomeWord(e->code));
        line.Text("message", message).Bool("ok", ok);
        std::printf("%s\n", line.Str().c_str());
    } else {
        std::printf("%s\n", OutcomeText(e->code));
    }
    std::fflush(stdout);
    return ok ? kExitOk : kExitFailed;
}

const char* OutcomeWord(std::int32_t code) {
    switch (code) {
        case MSG_UC_MODIFY_REPLY:
        case MSG_MC_MODIFY_REPLY:
            return "modified";
        case EVT_MODIFY_FAILED:
            return "modify_failed";
        case MSG_REBOOT_REPLY:
            return "restarted";
        case EVT_REBOOT_FAILED:
            return "restart_failed";
        case MSG_RESET_REPLY:
            return "reset";
        case EVT_RESET_FAILED:
            return "reset_failed";
        case EVT_TIME_SYNC_SENT:
            return "time_sync_sent";
        case EVT_TIME_SYNC_FAILED:
            return "time_sync_failed";
        default:
            return "";
    }
}

std::optional<Event> RequestAndWait(Session& session, const std::function<std::int32_t()>& request,
                                    std::initializer_list<std::int32_t> codes,
                                    std::chrono::milliseconds firstWait,
                                    std::chrono::milliseconds bound, std::int32_t* rc) {
    const Clock::time_point end = Clock::now() + bound;
    for (int attempt = 0; attempt < 2; ++attempt) {
        *rc = request();
        if (*rc != QDX_OK) {
            return std::nullopt;
        }
        const Clock::time_point until =
            attempt == 0 ? std::min(end, Clock::now() + firstWait) : end;
        if (std::optional<Event> e = session.Events().WaitForCode(codes, until)) {
            // The worker clears its flag right after it raised the outcome.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return e;
        }
    }
    return std::nullopt;
}

}  // namespace qdx::cli
