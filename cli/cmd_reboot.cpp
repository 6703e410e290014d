// qdxctl reboot TARGET...: restarts cameras, one after the other.
#include "targets_cli.h"

namespace qdx::cli {
namespace {

const CommandSpec kSpec{
    "reboot",
    "TARGET...",
    "Asks each camera to restart, one after the other: a TARGET is a camera's\n"
    "address (a dotted IPv4 address) or its serial number (found by a search\n"
    "first); --all takes every camera a search finds. Each outcome is printed as\n"
    "the desktop program words it: \"设备重启成功\" when the camera answered,\n"
    "\"重启失败\" when it did not within the library's wait (about 34 ms); with\n"
    "more than one target each line begins with the camera's address.\n"
    "\n"
    "Exit status: 0 when every camera answered, 1 when one did not, 2 on bad usage.",
    {{"--all", nullptr, "every camera a search finds"},
     {"--json", nullptr, "print each outcome as one JSON object"}},
    0,
    -1,
};

}  // namespace

int RunReboot(int argc, char** argv) {
    return RunTargetsCommand(kSpec, argc, argv, TargetKind::kReboot);
}

}  // namespace qdx::cli
