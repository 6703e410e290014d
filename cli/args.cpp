#include "args.h"

#include <algorithm>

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

void PrintUsageLine(const CommandSpec& spec, std::FILE* out) {
    std::fprintf(out, "usage: qdxctl %s", spec.name);
    for (const OptionSpec& o : spec.options) {
        if (o.valueName != nullptr) {
            std::fprintf(out, " [%s %s]", o.name, o.valueName);
        } else {
            std::fprintf(out, " [%s]", o.name);
        }
    }
    if (spec.operands != nullptr && spec.operands[0] != '\0') {
        std::fprintf(out, " %s", spec.operands);
    }
    std::fprintf(out, "\n");
}

void PrintHelp(const CommandSpec& spec, std::FILE* out) {
    PrintUsageLine(spec, out);
    std::fprintf(out, "\n%s\n\noptions:\n", spec.description);
    auto line = [out](const std::string& left, const char* help) {
        std::fprintf(out, "  %-20s %s\n", left.c_str(), help);
    };
    for (const OptionSpec& o : spec.options) {
        std::string left = o.name;
        if (o.valueName != nullptr) {
            left += std::string(" ") + o.valueName;
        }
        line(left, o.help);
    }
    line("--help", "show this help and exit");
}

namespace {
int UsageError(const CommandSpec& spec, const std::string& why) {
    std::fprintf(stderr, "qdxctl %s: %s\n", spec.name, why.c_str());
    PrintUsageLine(spec, stderr);
    return kExitUsage;
}
}  // namespace

std::optional<int> ParseArgs(const CommandSpec& spec, int argc, char** argv, Args* out) {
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
            PrintHelp(spec, stdout);
            return kExitOk;
        }
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        const auto spec_it = std::find_if(spec.options.begin(), spec.options.end(),
                                          [&](const OptionSpec& o) { return name == o.name; });
        if (spec_it == spec.options.end()) {
            return UsageError(spec, "unknown option '" + std::string(name) + "'");
        }
        if (spec_it->valueName == nullptr) {
            if (eq != std::string_view::npos) {
                return UsageError(spec, "option '" + std::string(name) + "' takes no value");
            }
            out->given_.emplace_back(name, "");
        } else if (eq != std::string_view::npos) {
            out->given_.emplace_back(name, arg.substr(eq + 1));
        } else if (i + 1 < argc) {
            out->given_.emplace_back(name, argv[++i]);
        } else {
            return UsageError(spec, "option '" + std::string(name) + "' needs a value");
        }
    }
    const auto n = static_cast<int>(out->operands_.size());
    if (n < spec.minOperands || (spec.maxOperands >= 0 && n > spec.maxOperands)) {
        if (n > 0 && spec.maxOperands == 0) {
            return UsageError(spec, "unexpected argument '" + out->operands_.front() + "'");
        }
        return UsageError(spec, "wrong number of arguments");
    }
    return std::nullopt;
}

}  // namespace qdx::cli
