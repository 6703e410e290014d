// The commands of qdxctl. Each takes the arguments after its name and returns
// the exit code: 0 success, 1 the operation failed or found nothing, 2 bad usage.
#pragma once

namespace qdx::cli {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

// Every command of the tool, in the order `qdxctl --help` lists them.
extern const Command kCommands[];
extern const int kCommandCount;

// cmd_verify.cpp
int RunVerify(int argc, char** argv);
// cmd_upgrade.cpp
int RunUpgrade(int argc, char** argv);

}  // namespace qdx::cli
