// qdxctl reset TARGET...: restores cameras' factory settings, one after the other.
#include "targets_cli.h"

namespace qdx::cli {
namespace {

const CommandSpec kSpec{
    "reset",
    "TARGET...",
    "Asks each camera to restore its factory settings, one after the other: a\n"
    "TARGET is a camera's address (a dotted IPv4 address) or its serial number\n"
    "(found by a search first); --all takes every camera a search finds. More\n"
    "than one camera wants --yes. Each outcome is printed as the desktop program\n"
    "words it: \"恢复出厂设置成功\" when the camera answered, \"恢复出厂设置失败\"\n"
    "when it did not within the library's wait (about 34 ms). A camera may come\n"
    "back at its factory address.\n"
    "\n"
    "Exit status: 0 when every camera answered, 1 when one did not, 2 on bad usage.",
    {{"--all", nullptr, "every camera a search finds"},
     {"--yes", nullptr, "reset more than one camera"},
     {"--json", nullptr, "print each outcome as one JSON object"}},
    0,
    -1,
};

}  // namespace

int RunReset(int argc, char** argv) {
    return RunTargetsCommand(kSpec, argc, argv, TargetKind::kReset);
}

}  // namespace qdx::cli
