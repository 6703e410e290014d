// qdxctl doctor: what this computer's network does to a search, one finding a
// line, with what to do on the lines that need something done.
#include <cstdio>

#include "args.h"
#include "card_limit.h"
#include "commands.h"
#include "core/net_doctor.h"
#include "core_texts.h"
#include "terminal_text.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "doctor", "", Msg::kHelpDoctor, {}, 0, 0,
};

#ifndef _WIN32
// A finding's line in the run's language: the same line as the rules give it
// in English, read back into Chinese in a Chinese run.
std::string Line(const core::Finding& f) {
    if (RunLanguage() != Language::kChinese) {
        return core::FindingLine(f);
    }
    const Msg tag = f.level == core::Finding::Level::kOk     ? Msg::kDocTagOk
                    : f.level == core::Finding::Level::kNote ? Msg::kDocTagNote
                                                             : Msg::kDocTagProblem;
    std::string line = Tr(tag) + FromEnglish(f.text, "kDoc");
    if (!f.todo.empty()) {
        line += " -> " + FromEnglish(f.todo, "kDoc");
    }
    return line;
}
#endif

}  // namespace

int RunDoctor(int argc, char** argv) {
    Args args;
    if (auto exit = ParseArgs(kSyntax, argc, argv, &args)) {
        return *exit;
    }
#ifdef _WIN32
    // Every finding is read from Linux's own places (/proc, the firewall
    // tools): none of them can be told here.
    std::fprintf(stderr, "qdxctl doctor: %s\n", Tr(Msg::kDoctorNotOnWindows));
    return kExitFailed;
#else
    bool problem = false;
    core::NetFacts facts = core::GatherNetFacts();
    // A limit typed as --interface is named so: the user may never have heard
    // of the variable it is passed in.
    facts.cardLimitSource = CardLimitSource();
    for (core::Finding f : core::Diagnose(facts)) {
        // A line that is fine needs nothing done: an action there (raising a
        // limit a process run as root passes anyway) reads as a fault.
        if (f.level == core::Finding::Level::kOk) {
            f.todo.clear();
        }
        // Process names are any program's own choice: shown as the table
        // shows camera texts, without control characters.
        std::printf("%s\n", ForTerminal(Line(f)).c_str());
        problem = problem || f.level == core::Finding::Level::kProblem;
    }
    return problem ? kExitFailed : kExitOk;
#endif
}

}  // namespace qdx::cli
