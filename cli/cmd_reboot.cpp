// qdxctl reboot TARGET...: restarts cameras, one after the other.
#include "cmd_targets.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "reboot",
    "TARGET...",
    "Asks each camera to restart, one after the other: a TARGET is a camera's\n"
    "address (a dotted IPv4 address) or its serial number; --all takes every\n"
    "camera a search finds. A search (about six seconds) comes first: it tells\n"
    "the serial number of the camera at each address, and an address that more\n"
    "than one camera holds is refused, naming them, before anything is sent\n"
    "(--force sends to it all the same; the line then names the address and its\n"
    "holders, since the reply does not tell which camera answered). Targets that\n"
    "come to one camera get one request. Each outcome is printed as the desktop\n"
    "program words it: \"设备重启成功\" when the camera answered, \"重启失败\" when\n"
    "it did not within the library's wait (about 34 ms); with more than one\n"
    "target each line begins with the camera's address and serial number.\n"
    "\n"
    "Exit status: 0 when every camera answered, 1 when one did not or the search\n"
    "could not run, 2 on bad usage, a card limit that names no card, or a refused\n"
    "shared address.",
    {{"--all", nullptr, "every camera a search finds"},
     {"--force", nullptr, "send to an address more than one camera holds"},
     {"--json", nullptr, "print each outcome as one JSON object"}},
    0,
    -1,
};

}  // namespace

int RunReboot(int argc, char** argv) {
    return RunTargetsCommand(kSyntax, argc, argv, TargetKind::kReboot);
}

}  // namespace qdx::cli
