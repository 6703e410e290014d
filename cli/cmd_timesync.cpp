// qdxctl timesync [TARGET...]: sets the cameras' clocks to this host's.
#include "cmd_targets.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "timesync",
    "[TARGET...]",
    "Sends this host's time (UTC seconds) to every camera of the multicast group\n"
    "230.1.1.1, once. Cameras do not answer it: \"时间同步成功\" says only that the\n"
    "request left this host, \"时间同步失败\" that it could not be sent. Targets\n"
    "(addresses or serial numbers, or --all) are listed each with that outcome,\n"
    "once per camera, and a serial number that does not answer a search is an\n"
    "error; the one request still reaches every camera of the group. The journal\n"
    "records it as \"sent\", never as acknowledged.\n"
    "\n"
    "Exit status: 0 when it was sent, 1 when not, 2 on bad usage.",
    {{"--all", nullptr, "list every camera a search finds"},
     {"--json", nullptr, "print the outcome as one JSON object"}},
    0,
    -1,
};

}  // namespace

int RunTimeSync(int argc, char** argv) {
    return RunTargetsCommand(kSyntax, argc, argv, TargetKind::kTimeSync);
}

}  // namespace qdx::cli
