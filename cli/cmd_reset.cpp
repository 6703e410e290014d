// qdxctl reset TARGET...: restores cameras' factory settings, one after the other.
#include "cmd_targets.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "reset",
    "TARGET...",
    "Asks each camera to restore its factory settings, one after the other: a\n"
    "TARGET is a camera's address (a dotted IPv4 address) or its serial number;\n"
    "--all takes every camera a search finds. A search (about six seconds) comes\n"
    "first: it tells the serial number of the camera at each address, and an\n"
    "address that more than one camera holds is refused, naming them, before\n"
    "anything is sent (--force sends to it all the same). Targets that come to\n"
    "one camera get one request; more than one camera wants --yes. Each outcome\n"
    "is printed as the desktop program words it: \"恢复出厂设置成功\" when the\n"
    "camera answered, \"恢复出厂设置失败\" when it did not within the library's\n"
    "wait (about 34 ms). A camera may come back at its factory address.\n"
    "\n"
    "Exit status: 0 when every camera answered, 1 when one did not or the search\n"
    "could not run, 2 on bad usage, a card limit that names no card, or a refused\n"
    "shared address.",
    {{"--all", nullptr, "every camera a search finds"},
     {"--yes", nullptr, "reset more than one camera"},
     {"--force", nullptr, "send to an address more than one camera holds"},
     {"--json", nullptr, "print each outcome as one JSON object"}},
    0,
    -1,
};

}  // namespace

int RunReset(int argc, char** argv) {
    return RunTargetsCommand(kSyntax, argc, argv, TargetKind::kReset);
}

}  // namespace qdx::cli
