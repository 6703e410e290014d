// Asking on the terminal before sending, alike for every command.
#include "ask.h"

#include <cstdio>
#include <iostream>

#include "failures.h"
#include "messages.h"
#include "terminal_text.h"

namespace qdx::cli {

namespace {

// An answer counts in either language: the question shows "[y/N]" in both.
bool IsYes(const std::string& answer) {
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" ||
           answer == "YES" || answer == "是";
}

}  // namespace

bool ConfirmOnTerminal(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    return IsYes(answer);
}

std::optional<int> AskBeforeSending(const CommandSyntax& syntax, const Args& args, bool ask,
                                    const std::string& question, const Said& refusal,
                                    WithoutTerminal rule) {
    return AskBeforeSending(syntax, args.Has("--yes"), args.Has("--json"), ask, question, refusal,
                            rule);
}

std::optional<int> AskBeforeSending(const CommandSyntax& syntax, bool yes, bool json, bool ask,
                                    const std::string& question, const Said& refusal,
                                    WithoutTerminal rule) {
    if (!ask || yes) {
        return std::nullopt;
    }
    if (!StdinIsTerminal()) {
        if (rule == WithoutTerminal::kGoOn) {
            return std::nullopt;
        }
        return RefuseUsage(syntax, Say(Msg::kWantsYes, {refusal}), json);
    }
    if (!ConfirmOnTerminal(question)) {
        std::fprintf(stderr, "%s\n", Tr(Msg::kNothingSent));
        return kExitFailed;
    }
    return std::nullopt;
}

}  // namespace qdx::cli
