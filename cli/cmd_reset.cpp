// qdxctl reset TARGET...: restores cameras' factory settings, one after the other.
#include "cmd_targets.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "reset",
    "TARGET...",
    Msg::kHelpReset,
    {{"--all", nullptr, Msg::kOptAllFound},
     {"--yes", nullptr, Msg::kOptYesReset},
     {"--force", nullptr, Msg::kOptForceShared},
     {"--json", nullptr, Msg::kOptJsonOutcome}},
    0,
    -1,
};

}  // namespace

int RunReset(int argc, char** argv) {
    return RunTargetsCommand(kSyntax, argc, argv, TargetKind::kReset);
}

}  // namespace qdx::cli
