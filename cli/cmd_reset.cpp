// qdxctl reset IP: restores one camera's factory settings.
#include "command_outcome.h"

namespace qdx::cli {
namespace {

const CommandSpec kSpec{
    "reset",
    "IP",
    "Asks the camera at IP (a dotted IPv4 address) to restore its factory\n"
    "settings, and prints the outcome as the desktop program does:\n"
    "\"恢复出厂设置成功\" when the camera answered, \"恢复出厂设置失败\" when it did not\n"
    "within the library's wait (about 34 ms). The camera may come back at its\n"
    "factory address.\n"
    "\n"
    "Exit status: 0 when the camera answered, 1 when it did not, 2 on bad usage.",
    {{"--json", nullptr, "print the outcome as one JSON object"}},
    1,
    1,
};

}  // namespace

int RunReset(int argc, char** argv) {
    return RunCameraCommand(kSpec, argc, argv, &QdxDeviceCamSearchReset,
                            {MSG_RESET_REPLY, EVT_RESET_FAILED});
}

}  // namespace qdx::cli
