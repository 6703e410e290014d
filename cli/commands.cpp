#include "commands.h"

#include <iterator>

namespace qdx::cli {

const Command kCommands[] = {
    {"search", "find the cameras on the local network", &RunSearch, true},
    {"modify", "change a camera's network settings, or its MAC and serial number", &RunModify,
     true},
    {"assign", "address many cameras at once, from a plan or a start address", &RunAssign, true},
    {"reboot", "restart cameras, one after the other", &RunReboot, true},
    {"reset", "restore cameras' factory settings, one after the other", &RunReset, true},
    {"timesync", "set every camera's clock to this host's", &RunTimeSync, true},
    {"verify", "check a firmware package file (*.bom)", &RunVerify, false},
    {"upgrade", "send a firmware package to cameras and follow each one", &RunUpgrade, true},
    {"journal", "show what was changed on site, from the journal", &RunJournal, false},
    {"doctor", "tell what on this computer keeps a search from finding cameras", &RunDoctor, false},
#ifdef QDX_HAVE_WATCH
    {"watch", "keep an inventory of the cameras over time, served to Prometheus", &RunWatch, true},
#endif
};
const int kCommandCount = static_cast<int>(std::size(kCommands));

}  // namespace qdx::cli
