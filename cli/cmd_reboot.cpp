// qdxctl reboot IP: restarts one camera.
#include "command_outcome.h"

namespace qdx::cli {
namespace {

const CommandSpec kSpec{
    "reboot",
    "IP",
    "Asks the camera at IP (a dotted IPv4 address) to restart, and prints the\n"
    "outcome as the desktop program does: \"设备重启成功\" when the camera answered,\n"
    "\"重启失败\" when it did not within the library's wait (about 34 ms).\n"
    "\n"
    "Exit status: 0 when the camera answered, 1 when it did not, 2 on bad usage.",
    {{"--json", nullptr, "print the outcome as one JSON object"}},
    1,
    1,
};

}  // namespace

int RunReboot(int argc, char** argv) {
    return RunCameraCommand(kSpec, argc, argv, &QdxDeviceCamSearchReboot,
                            {MSG_REBOOT_REPLY, EVT_REBOOT_FAILED});
}

}  // namespace qdx::cli
