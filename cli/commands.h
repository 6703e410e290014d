// The commands of qdxctl, declared here only: each lives in a file of its own
// (cmd_NAME.cpp), takes the arguments after its name and returns the exit
// code: 0 success, 1 the operation failed or found nothing, 2 bad usage.
#pragma once

#include "messages.h"

namespace qdx::cli {

int RunSearch(int argc, char** argv);    // cmd_search.cpp
int RunModify(int argc, char** argv);    // cmd_modify.cpp
int RunAssign(int argc, char** argv);    // cmd_assign.cpp
int RunReboot(int argc, char** argv);    // cmd_reboot.cpp
int RunReset(int argc, char** argv);     // cmd_reset.cpp
int RunTimeSync(int argc, char** argv);  // cmd_timesync.cpp
int RunVerify(int argc, char** argv);    // cmd_verify.cpp
int RunUpgrade(int argc, char** argv);   // cmd_upgrade.cpp
int RunJournal(int argc, char** argv);   // cmd_journal.cpp
int RunDoctor(int argc, char** argv);    // cmd_doctor.cpp
int RunWatch(int argc, char** argv);     // cmd_watch.cpp (not in the Windows build)

struct Command {
    const char* name;
    Msg summary;
    int (*run)(int argc, char** argv);
    // Sends on the network: a card limit it cannot keep is refused first.
    bool sends;
};

// The registry: every command of the tool, in the order `qdxctl --help` lists
// them (commands.cpp).
extern const Command kCommands[];
extern const int kCommandCount;

}  // namespace qdx::cli
