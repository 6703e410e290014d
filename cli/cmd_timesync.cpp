// qdxctl timesync: sets every camera's clock to this host's.
#include <cstdio>

#include "command_outcome.h"

namespace qdx::cli {
namespace {

const CommandSpec kSpec{
    "timesync",
    "",
    "Sends this host's time (UTC seconds) to every camera of the multicast group\n"
    "230.1.1.1, once. Cameras do not answer it: \"时间同步成功\" says only that the\n"
    "request left this host, \"时间同步失败\" that it could not be sent.\n"
    "\n"
    "Exit status: 0 when it was sent, 1 when not, 2 on bad usage.",
    {{"--json", nullptr, "print the outcome as one JSON object"}},
    0,
    0,
};

}  // namespace

int RunTimeSync(int argc, char** argv) {
    Args args;
    if (auto exit = ParseArgs(kSpec, argc, argv, &args)) {
        return *exit;
    }
    Session session;
    if (!session.Ok()) {
        return kExitFailed;
    }
    const std::int32_t rc = QdxDeviceCamSearchTimeSynch(session.Handle());
    if (rc != QDX_OK) {
        std::fprintf(stderr, "qdxctl timesync: the library refused the request (code %d)\n", rc);
        return kExitFailed;
    }
    JsonObject line;
    line.Text("command", "timesync");
    return ReportOutcome(session, "timesync", {EVT_TIME_SYNC_SENT, EVT_TIME_SYNC_FAILED},
                         std::chrono::seconds(5), args.Has("--json"), line);
}

}  // namespace qdx::cli
