// reboot, reset and timesync over one camera, several or all (cmd_targets.cpp).
#pragma once

#include "args.h"

namespace qdx::cli {

enum class TargetKind { kReboot, kReset, kTimeSync };

// Options the spec must offer: --json, --all; reset also --yes.
int RunTargetsCommand(const CommandSpec& spec, int argc, char** argv, TargetKind kind);

}  // namespace qdx::cli
