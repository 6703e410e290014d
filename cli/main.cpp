// qdxctl: the camera operations for scripts and headless machines, over the
// public interface of qdxnet only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/system.h"
#include "card_limit.h"
#include "commands.h"
#include "messages.h"
#include "terminal_text.h"

namespace {

void PrintUsage(std::FILE* out) {
    using qdx::cli::Msg;
    using qdx::cli::Tr;
    std::fputs(Tr(Msg::kUsageTool), out);
    for (int i = 0; i < qdx::cli::kCommandCount; ++i) {
        std::fprintf(out, "  %-10s %s\n", qdx::cli::kCommands[i].name,
                     Tr(qdx::cli::kCommands[i].summary));
    }
    std::fputs(Tr(Msg::kUsageToolEnd), out);
}

}  // namespace

// Takes every --interface NAME (or --interface=NAME) out of the arguments,
// before and after the command, up to a "--": the library reads the cards it
// may use from QDXNET_INTERFACES at each operation, so that is where they go.
// False on an --interface without a name.
bool TakeInterfaces(int* argc, char** argv) {
    std::vector<std::string> names;
    int kept = 1;
    bool rest = false;
    for (int i = 1; i < *argc; ++i) {
        const char* a = argv[i];
        if (!rest && std::strcmp(a, "--") == 0) {
            rest = true;
        } else if (!rest && std::strcmp(a, "--interface") == 0) {
            if (i + 1 >= *argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "qdxctl: %s\n",
                             qdx::cli::Tr(qdx::cli::Msg::kInterfaceNeedsName));
                return false;
            }
            names.emplace_back(argv[++i]);
            continue;
        } else if (!rest && std::strncmp(a, "--interface=", 12) == 0) {
            if (a[12] == '\0') {
                std::fprintf(stderr, "qdxctl: %s\n",
                             qdx::cli::Tr(qdx::cli::Msg::kInterfaceNeedsName));
                return false;
            }
            names.emplace_back(a + 12);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    *argc = kept;
    if (!names.empty()) {
        std::string list;
        for (const std::string& n : names) {
            list += (list.empty() ? "" : ",") + n;
        }
        qdx::base::SetEnvironment("QDXNET_INTERFACES", list.c_str());
        qdx::cli::CardLimitGivenByOption();
    }
    return true;
}

namespace {

bool HasOption(int argc, char** argv, const char* option) {
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            return false;
        }
        if (std::strcmp(argv[i], option) == 0) {
            return true;
        }
    }
    return false;
}

// A card limit that names a card the command cannot use is refused before
// the command runs: the library would otherwise go by the system's route, out
// of cards the user meant to leave out. Nothing for --help.
std::optional<int> RefuseCardLimit(const qdx::cli::Command& command, int argc, char** argv) {
    const char* name = command.name;
    if (!command.sends || HasOption(argc, argv, "--help")) {
        return std::nullopt;
    }
    const bool broadcast = std::strcmp(name, "search") == 0 && HasOption(argc, argv, "--broadcast");
    return qdx::cli::RefuseUnusableCardLimit(
        name, HasOption(argc, argv, "--json"),
        broadcast ? qdx::base::CardUse::kBroadcast : qdx::base::CardUse::kMulticast);
}

}  // namespace

int main(int argc, char** argv) {
    // Names are printed as UTF-8: a Windows console shows them so only when told.
    qdx::base::UseUtf8Console();
    if (!TakeInterfaces(&argc, argv)) {
        PrintUsage(stderr);
        return 2;
    }
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "version") == 0) {
        std::printf("qdxctl %s\n", QDX_VERSION);
        return 0;
    }
    for (int i = 0; i < qdx::cli::kCommandCount; ++i) {
        if (std::strcmp(argv[1], qdx::cli::kCommands[i].name) == 0) {
            if (auto refused = RefuseCardLimit(qdx::cli::kCommands[i], argc - 2, argv + 2)) {
                return *refused;
            }
            return qdx::cli::kCommands[i].run(argc - 2, argv + 2);
        }
    }
    std::fprintf(
        stderr, "qdxctl: %s\n",
        qdx::cli::Tr(qdx::cli::Msg::kUnknownCommand, {qdx::cli::ForTerminal(argv[1])}).c_str());
    PrintUsage(stderr);
    return 2;
}
