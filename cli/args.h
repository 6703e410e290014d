// qdxctl's command lines: the options and operands of a command, its usage
// line and --help, and the exit codes every command shares.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messages.h"

namespace qdx::cli {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed, or found nothing
inline constexpr int kExitUsage = 2;

// ---- Arguments -------------------------------------------------------------

struct OptionSyntax {
    const char* name;       // with its dashes: "--json"
    const char* valueName;  // null for a flag; else the option takes a value: "--port N"
    Msg help;
};

struct CommandSyntax {
    const char* name;                   // "search"
    const char* operands;               // shown after the options in the usage line ("IP"), or ""
    Msg description;                    // one or more lines, shown by --help
    std::vector<OptionSyntax> options;  // --help is always accepted besides these
    int minOperands = 0;
    int maxOperands = 0;  // -1: no limit
};

class Args {
  public:
    // True when the flag, or the option with a value, was given.
    bool Has(std::string_view option) const;
    // The option's value (the last one, if given more than once).
    std::optional<std::string> Value(std::string_view option) const;
    const std::vector<std::string>& Operands() const { return operands_; }

  private:
    friend std::optional<int> ParseArgs(const CommandSyntax&, int, char**, Args*);
    std::vector<std::pair<std::string, std::string>> given_;
    std::vector<std::string> operands_;
};

// Written here rather than on CLI11: that parser words its own errors ("The
// following argument was not expected: --x", "--x: 1 required TEXT missing",
// "x was given a disallowed flag override"), takes "-5" as an operand, and has
// no usage line or help of this form; mapping its exceptions back to these
// messages would be longer than the loop itself.
//
// Parses the arguments that follow the command's name. Accepts "--name VALUE",
// "--name=VALUE" and "--" (everything after it is an operand). With --help it
// prints the help to stdout and gives kExitOk; on an unknown option, a missing
// value or a wrong number of operands it says why on stderr, with the usage
// line, and gives kExitUsage. Nothing: the command runs with *out.
std::optional<int> ParseArgs(const CommandSyntax& syntax, int argc, char** argv, Args* out);
void PrintHelp(const CommandSyntax& syntax, std::FILE* out);
void PrintUsageLine(const CommandSyntax& syntax, std::FILE* out);

}  // namespace qdx::cli
