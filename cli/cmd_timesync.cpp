// qdxctl timesync [TARGET...]: sets the cameras' clocks to this host's.
#include "cmd_targets.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "timesync",
    "[TARGET...]",
    Msg::kHelpTimeSync,
    {{"--all", nullptr, Msg::kOptAllListed},
     {"--yes", nullptr, Msg::kOptYesTimeSync},
     {"--json", nullptr, Msg::kOptJsonOne}},
    0,
    -1,
};

}  // namespace

int RunTimeSync(int argc, char** argv) {
    return RunTargetsCommand(kSyntax, argc, argv, TargetKind::kTimeSync);
}

}  // namespace qdx::cli
