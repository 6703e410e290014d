// qdxctl reboot TARGET...: restarts cameras, one after the other.
#include "cmd_targets.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "reboot",
    "TARGET...",
    Msg::kHelpReboot,
    {{"--all", nullptr, Msg::kOptAllFound},
     {"--yes", nullptr, Msg::kOptYesReboot},
     {"--force", nullptr, Msg::kOptForceShared},
     {"--json", nullptr, Msg::kOptJsonOutcome}},
    0,
    -1,
};

}  // namespace

int RunReboot(int argc, char** argv) {
    return RunTargetsCommand(kSyntax, argc, argv, TargetKind::kReboot);
}

}  // namespace qdx::cli
