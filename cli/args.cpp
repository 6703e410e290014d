#include "args.h"

#include <algorithm>

#include "failures.h"

namespace qdx::cli {

bool Args::Has(std::string_view option) const {
    return std::any_of(given_.begin(), given_.end(),
                       [&](const auto& g) { return g.first == option; });
}

std::optional<std::string> Args::Value(std::string_view option) const {
    for (auto it = given_.rbegin(); it != given_.rend(); ++it) {
        if (it->first == option) {
            return it->second;
        }
    }
    return std::nullopt;
}

void PrintUsageLine(const CommandSyntax& syntax, std::FILE* out) {
    std::fprintf(out, "%s %s", Tr(Msg::kUsagePrefix), syntax.name);
    for (const OptionSyntax& o : syntax.options) {
        if (o.valueName != nullptr) {
            std::fprintf(out, " [%s %s]", o.name, o.valueName);
        } else {
            std::fprintf(out, " [%s]", o.name);
        }
    }
    if (syntax.operands != nullptr && syntax.operands[0] != '\0') {
        std::fprintf(out, " %s", syntax.operands);
    }
    std::fprintf(out, "\n");
}

void PrintHelp(const CommandSyntax& syntax, std::FILE* out) {
    PrintUsageLine(syntax, out);
    std::fprintf(out, "\n%s\n\n%s\n", Tr(syntax.description), Tr(Msg::kOptionsHeader));
    auto line = [out](const std::string& left, Msg help) {
        std::fprintf(out, "  %-20s %s\n", left.c_str(), Tr(help));
    };
    for (const OptionSyntax& o : syntax.options) {
        std::string left = o.name;
        if (o.valueName != nullptr) {
            left += std::string(" ") + o.valueName;
        }
        line(left, o.help);
    }
    line("--help", Msg::kOptHelp);
}

std::optional<int> ParseArgs(const CommandSyntax& syntax, int argc, char** argv, Args* out) {
    *out = Args{};
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out->operands_.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            PrintHelp(syntax, stdout);
            return kExitOk;
        }
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const auto syntax_it = std::find_if(syntax.options.begin(), syntax.options.end(),
                                            [&](const OptionSyntax& o) { return name == o.name; });
        if (syntax_it == syntax.options.end()) {
            return RefuseUsage(syntax, Say(Msg::kUnknownOption, {name}));
        }
        if (syntax_it->valueName == nullptr) {
            if (eq != std::string_view::npos) {
                return RefuseUsage(syntax, Say(Msg::kOptionTakesNoValue, {name}));
            }
            out->given_.emplace_back(name, "");
        } else if (eq != std::string_view::npos) {
            out->given_.emplace_back(name, arg.substr(eq + 1));
        } else if (i + 1 < argc) {
            out->given_.emplace_back(name, argv[++i]);
        } else {
            return RefuseUsage(syntax, Say(Msg::kOptionNeedsValue, {name}));
        }
    }
    const auto n = static_cast<int>(out->operands_.size());
    if (n < syntax.minOperands || (syntax.maxOperands >= 0 && n > syntax.maxOperands)) {
        if (n > 0 && syntax.maxOperands == 0) {
            return RefuseUsage(syntax, Say(Msg::kUnexpectedArgument, {out->operands_.front()}));
        }
        return RefuseUsage(syntax, Say(Msg::kWrongArgumentCount));
    }
    return std::nullopt;
}

}  // namespace qdx::cli
