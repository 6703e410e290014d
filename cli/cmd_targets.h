// reboot, reset and timesync over one camera, several or all (cmd_targets.cpp).
#pragma once

#include "args.h"

namespace qdx::cli {

enum class TargetKind { kReboot, kReset, kTimeSync };

// The command's help must list --json and --all, and reset also --yes.
int RunTargetsCommand(const CommandSyntax& syntax, int argc, char** argv, TargetKind kind);

}  // namespace qdx::cli
