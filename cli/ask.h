// The one way qdxctl asks before it acts on cameras: a question on the
// terminal, answered y or n, that --yes skips; without a terminal to ask on,
// the command's own rule decides whether it goes on or is refused.
#pragma once

#include <optional>
#include <string>

#include "args.h"

namespace qdx::cli {

// What a command does when it would ask but stdin is no terminal.
enum class WithoutTerminal {
    kRefuse,  // refused (usage, exit 2): a script must say --yes
    kGoOn,    // goes on as asked: scripts call it so and rely on it
};

// With --yes in args, or nothing to ask (ask false), the command goes on.
// Otherwise on a terminal it asks "question [y/N]" on stderr and goes on at
// "y" or "yes"; any other answer ends it with "nothing was sent" and
// kExitFailed. Without a terminal, rule decides; a refusal says
// "<refusal> wants --yes" with the usage line, in JSON too with --json.
// Nothing: go on; else the exit status.
std::optional<int> AskBeforeSending(const CommandSyntax& syntax, const Args& args, bool ask,
                                    const std::string& question, const Said& refusal,
                                    WithoutTerminal rule);
// The same with --yes and --json as read already.
std::optional<int> AskBeforeSending(const CommandSyntax& syntax, bool yes, bool json, bool ask,
                                    const std::string& question, const Said& refusal,
                                    WithoutTerminal rule);

}  // namespace qdx::cli
