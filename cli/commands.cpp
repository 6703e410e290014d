#include "commands.h"

#include <iterator>

namespace qdx::cli {

const Command kCommands[] = {
    {"search", Msg::kSumSearch, &RunSearch, true},
    {"modify", Msg::kSumModify, &RunModify, true},
    {"assign", Msg::kSumAssign, &RunAssign, true},
    {"reboot", Msg::kSumReboot, &RunReboot, true},
    {"reset", Msg::kSumReset, &RunReset, true},
    {"timesync", Msg::kSumTimeSync, &RunTimeSync, true},
    {"verify", Msg::kSumVerify, &RunVerify, false},
    {"upgrade", Msg::kSumUpgrade, &RunUpgrade, true},
    {"journal", Msg::kSumJournal, &RunJournal, false},
    {"doctor", Msg::kSumDoctor, &RunDoctor, false},
#ifdef QDX_HAVE_WATCH
    {"watch", Msg::kSumWatch, &RunWatch, true},
#endif
};
const int kCommandCount = static_cast<int>(std::size(kCommands));

}  // namespace qdx::cli
