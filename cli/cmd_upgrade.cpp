// qdxctl upgrade: checks a firmware package, sends it to many cameras and
// follows each camera to its result and back from its restart.
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "ask.h"
#include "base/system.h"
#include "camera_search.h"
#include "cmd_verify.h"
#include "commands.h"
#include "core/camera_address.h"
#include "core/progress_cell.h"
#include "failures.h"
#include "journal_cli.h"
#include "json_line.h"
#include "library_events.h"
#include "terminal_text.h"
#include "time_scale.h"
#include "upgrade_campaign.h"
#include "upgrade_choice.h"
#include "wire/device_info.h"

namespace qdx::cli {

namespace {

using std::chrono::milliseconds;

const CommandSyntax kUpgrade{
    "upgrade",
    "FILE.bom TARGET [TARGET...] | --all FILE.bom   (TARGET: an IP or a serial number)",
    Msg::kHelpUpgrade,
    {{"--all", nullptr, Msg::kOptUpgradeAll},
     {"--json", nullptr, Msg::kOptUpgradeJson},
     {"--timeout", "SECONDS", Msg::kOptTimeout},
     {"--parallel", "N", Msg::kOptParallel},
     {"--retry", "K", Msg::kOptRetry},
     {"--expect-version", "VERSION", Msg::kOptExpectVersion},
     {"--restart-wait", "SECONDS", Msg::kOptRestartWait},
     {"--back-within", "SECONDS", Msg::kOptBackWithin},
     {"--report", "FILE", Msg::kOptReport},
     {"--resume", "FILE", Msg::kOptResume},
     {"--force", nullptr, Msg::kOptForceShared},
     {"--yes", nullptr, Msg::kOptYesUpgrade}},
    1,
    -1};

struct Request {
    std::string path;
    std::vector<NamedTarget> targets;
    bool all = false;
    bool json = false;
    long timeoutSeconds = 600;
    // 0: as many as the descriptor limit holds (ParallelFor).
    long parallel = 0;
    long retries = 0;
    long restartWaitSeconds = 60;
    long backWithinSeconds = 180;
    std::optional<std::string> expectVersion;
    std::string reportPath;
    std::string resumePath;
    bool force = false;
    bool yes = false;
};

bool StdoutIsTerminal() {
    const char* term = std::getenv("TERM");
    return base::IsTerminal(stdout) && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

// A whole number option within [lo, hi]; false (said on stderr) when it is not.
bool NumberOption(const Args& args, const char* name, long lo, long hi, long* out) {
    const auto t = args.Value(name);
    if (!t) {
        return true;
    }
    char* end = nullptr;
    const long v = std::strtol(t->c_str(), &end, 10);
    if (end == t->c_str() || *end != '\0' || v < lo || v > hi) {
        std::fprintf(stderr, "qdxctl upgrade: %s\n",
                     Tr(Msg::kWholeNumber, {name, std::to_string(lo), std::to_string(hi)}).c_str());
        return false;
    }
    *out = v;
    return true;
}

// Reads the command line into *out; a code to exit with when it is not usable.
std::optional<int> ParseRequest(int argc, char** argv, Request* out) {
    Args args;
    if (auto rc = ParseArgs(kUpgrade, argc, argv, &args)) {
        return rc;
    }
    out->json = args.Has("--json");
    out->force = args.Has("--force");
    out->yes = args.Has("--yes");
    if (!NumberOption(args, "--timeout", 1, 86400, &out->timeoutSeconds) ||
        !NumberOption(args, "--parallel", 1, 100000, &out->parallel) ||
        !NumberOption(args, "--retry", 0, 100, &out->retries) ||
        !NumberOption(args, "--restart-wait", 0, 86400, &out->restartWaitSeconds) ||
        !NumberOption(args, "--back-within", 0, 86400, &out->backWithinSeconds)) {
        return kExitUsage;
    }
    out->expectVersion = args.Value("--expect-version");
    out->reportPath = args.Value("--report").value_or("");
    out->resumePath = args.Value("--resume").value_or("");
    const std::vector<std::string>& operands = args.Operands();
    out->all = args.Has("--all");
    if (out->all != (operands.size() == 1)) {
        std::fprintf(stderr, "qdxctl upgrade: %s\n",
                     Tr(out->all ? Msg::kAllTakesFile : Msg::kNameTheCameras));
        PrintUsageLine(kUpgrade, stderr);
        return kExitUsage;
    }
    out->path = operands[0];
    for (std::size_t i = 1; i < operands.size(); ++i) {
        // An address is taken as the address parser reads it and sent as its
        // canonical text; 198.18.1.010 and 198.18.1.10 are one camera.
        const std::optional<std::string> canonical = core::CanonicalDotted(operands[i]);
        const std::string& t = canonical ? *canonical : operands[i];
        const bool address = canonical.has_value();
        // Digits and dots are meant as an address: a mistyped one is no serial.
        const bool looksLikeAddress = t.find_first_not_of("0123456789.") == std::string::npos;
        if (!address && (t.empty() || looksLikeAddress)) {
            std::fprintf(stderr, "qdxctl upgrade: %s\n", NotAnAddress(t).shown.c_str());
            PrintUsageLine(kUpgrade, stderr);
            return kExitUsage;
        }
        out->targets.push_back(NamedTarget{t, !address});
    }
    return std::nullopt;
}

// Each job holds its connection until the end: a large campaign needs more
// descriptors than the usual soft limit. The limit then in force; none on
// Windows, which sets no such limit.
std::optional<std::size_t> RaiseDescriptorLimit() {
#ifndef _WIN32
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return std::nullopt;
    }
    if (lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) {
            ::getrlimit(RLIMIT_NOFILE, &lim);
        }
    }
    return lim.rlim_cur == RLIM_INFINITY ? std::nullopt : std::optional<std::size_t>(lim.rlim_cur);
#else
    return std::nullopt;
#endif
}

// Cameras under way at once unless --parallel says: as many as the machine
// holds, so that unreachable cameras ahead in the list hold up no reachable
// one. A camera's library context holds four descriptors (its dispatcher's two
// events, the connection and its stop event; some are left to the program)
// and runs three threads (the dispatcher, the sender and the receiver): a
// thousand cameras at once are three thousand threads.
std::size_t ParallelFor(long asked, std::optional<std::size_t> descriptors) {
    constexpr std::size_t kKept = 64;
    constexpr std::size_t kPerCamera = 4;
    constexpr std::size_t kMostAtOnce = 1024;
    if (asked > 0) {
        return static_cast<std::size_t>(asked);
    }
    if (!descriptors) {
        return kMostAtOnce;
    }
    const std::size_t room =
        *descriptors > kKept + kPerCamera ? (*descriptors - kKept) / kPerCamera : 1;
    return std::min(room, kMostAtOnce);
}

// SIGINT or SIGTERM: the campaign starts nothing more, ends what is under way,
// writes what it knows and exits 128 + the signal. A second one ends the
// program at once (the handler gives the signal back its default).
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void OnStopSignal(int sig) {
    g_stopSignal = sig;
    std::signal(sig, SIG_DFL);
}

void CatchStopSignals() {
    std::signal(SIGINT, &OnStopSignal);
    std::signal(SIGTERM, &OnStopSignal);
}

const char* SignalName(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

// A stopped run says so and exits as a signal's end does.
int StoppedExit() {
    std::fprintf(stderr, "qdxctl upgrade: %s\n",
                 Tr(Msg::kStoppedBy, {SignalName(g_stopSignal)}).c_str());
    return 128 + g_stopSignal;
}

// Every record of a camera goes to the journal of changes.
void JournalRecord(const CampaignRecord& r, const std::string& package) {
    std::string detail = package;
    if (r.outcome == "sent") {
        detail += ", " + r.text;
    }
    if (r.code) {
        detail += " (code " + std::to_string(*r.code) + ")";
    }
    if (r.versionAfter) {
        detail += ", " + r.versionBefore.value_or("?") + " -> " + *r.versionAfter;
    }
    JournalCommand("upgrade", r.ip, r.serial, "", r.outcome, detail);
}

void PrintSummary(const CampaignSummary& sum, const std::vector<Unreached>& unreached, int skipped,
                  bool json) {
    const int notUpgraded = sum.total + static_cast<int>(unreached.size()) - sum.upgraded;
    if (json) {
        for (const NotUpgraded& n : sum.notUpgraded) {
            JsonObject o;
            o.Text("event", "not_upgraded").Text("ip", n.ip).Text("serial", n.serial);
            o.Text("outcome", n.outcome).Text("text", n.text.en);
            if (n.code) {
                o.Number("code", *n.code);
            } else {
                o.Null("code");
            }
            o.Text("why", n.why.en);
            std::printf("%s\n", o.Str().c_str());
        }
        for (const Unreached& u : unreached) {
            JsonObject o;
            o.Text("event", "not_upgraded").Text("ip", u.ip).Text("serial", u.serial);
            o.Text("outcome", "not_found")
                .Text("text", "not found")
                .Null("code")
                .Text("why", u.why);
            std::printf("%s\n", o.Str().c_str());
        }
        JsonObject o;
        o.Text("event", "summary").Number("upgraded", sum.upgraded);
        o.Number("not_upgraded", notUpgraded).Number("skipped", skipped);
        if (g_stopSignal != 0) {
            o.Text("stopped_by", SignalName(g_stopSignal));
        }
        std::printf("%s\n", o.Str().c_str());
    } else {
        auto who = [](const std::string& ip, const std::string& serial) {
            return ForTerminal(ip) + (serial.empty() ? "" : " " + ForTerminal(serial));
        };
        for (const NotUpgraded& n : sum.notUpgraded) {
            std::printf("%s\n",
                        Tr(Msg::kUpNotUpgraded, {who(n.ip, n.serial), ForTerminal(n.text.shown),
                                                 ForTerminal(n.why.shown)})
                            .c_str());
        }
        for (const Unreached& u : unreached) {
            std::printf("%s\n",
                        Tr(Msg::kUpNotFound, {who(u.ip, u.serial), ForTerminal(u.why)}).c_str());
        }
        std::printf("%s\n", Tr(Msg::kUpSummary, {std::to_string(sum.upgraded),
                                                 std::to_string(sum.upgraded + notUpgraded)})
                                .c_str());
    }
    std::fflush(stdout);
}

// The package as the check sealed it, named in every report line; nothing
// (said on stderr) when the sealed copy cannot be read.
std::optional<PackageId> IdentifyChecked(const package::PackageSnapshot& snapshot,
                                         const std::string& path) {
    PackageId package;
    std::string error;
    if (!IdentifyPackage(snapshot.Path(), std::filesystem::path(path).filename().string(), &package,
                         &error)) {
        std::fprintf(stderr, "qdxctl upgrade: %s\n", Tr(Msg::kCannotReadChecked, {error}).c_str());
        return std::nullopt;
    }
    return package;
}

// The version a package's header names is what --expect-version is compared
// with: one that says otherwise means the wrong file or the wrong version, and
// is refused before any camera is touched.
std::optional<int> RefuseOtherVersion(const package::PackageSnapshot& snapshot,
                                      const Request& req) {
    if (!req.expectVersion) {
        return std::nullopt;
    }
    const std::optional<std::string> named = HeaderVersion(snapshot.Path());
    if (!named || *named == *req.expectVersion) {
        return std::nullopt;
    }
    JsonObject line;
    line.Text("command", "upgrade").Text("package_version", *named);
    return Fail("upgrade", req.json, line,
                Say(Msg::kVersionDisagrees, {ForTerminal(*named), ForTerminal(*req.expectVersion)}),
                kExitUsage);
}

CampaignSettings SettingsFor(const Request& req, const package::PackageSnapshot& snapshot,
                             const PackageId& package, std::optional<std::size_t> descriptors) {
    CampaignSettings s;
    s.sendPath = snapshot.Path();
    s.package = package;
    s.parallel = ParallelFor(req.parallel, descriptors);
    s.resultTimeout = Scaled(req.timeoutSeconds);
    s.retries = static_cast<int>(req.retries);
    s.expectVersion = req.expectVersion;
    s.restartWait = Scaled(req.restartWaitSeconds);
    s.backWithin = Scaled(req.backWithinSeconds);
    s.output = req.json ? CampaignOutput::kJson
                        : (StdoutIsTerminal() ? CampaignOutput::kBars : CampaignOutput::kLines);
    s.reportPath = req.reportPath;
    s.search = [] { return HeardOf(SearchCameras("upgrade", false, false)); };
    s.stopRequested = [] { return g_stopSignal != 0; };
    s.onRecord = [name = package.name](const CampaignRecord& r) {
        JournalRecord(r, name);
        if (r.outcome != "sent" && r.outcome != "flashed" && r.outcome != "upgraded") {
            SayIfOutsideSubnets("upgrade", r.ip);
        }
    };
    return s;
}

}  // namespace

int RunUpgrade(int argc, char** argv) {
    Request req;
    if (auto rc = ParseRequest(argc, argv, &req)) {
        return *rc;
    }
    CatchStopSignals();
    // What the check reads is what every camera gets: a sealed copy.
    package::PackageSnapshot snapshot;
    if (!ReportPackageCheck(req.path, req.json, &snapshot)) {
        return kExitFailed;
    }
    const std::optional<PackageId> package = IdentifyChecked(snapshot, req.path);
    if (!package) {
        return kExitFailed;
    }
    if (auto exit = RefuseOtherVersion(snapshot, req)) {
        return *exit;
    }
    EarlierRun earlier;
    if (!req.resumePath.empty() &&
        !ReadResumeFile(req.resumePath, req.reportPath, *package, &earlier)) {
        return kExitFailed;
    }
    // A search that could not run (said on stderr) leaves nothing to go by.
    const SearchResult first = SearchCameras("upgrade", false, false);
    if (g_stopSignal != 0) {
        return StoppedExit();
    }
    if (!first.ran) {
        return kExitFailed;
    }
    CampaignChoice choice;
    const ChoiceRules rules{req.all, req.force, req.resumePath};
    if (auto exit = ChooseCameras(req.targets, rules, first, earlier, &choice)) {
        return *exit;
    }
    int skipped = 0;
    const std::vector<CampaignCamera> left =
        LeaveOutDone(choice.cams, earlier, req.resumePath, req.expectVersion, req.json, &skipped);
    std::fflush(stdout);
    if (auto exit = AskBeforeSending(kUpgrade, req.yes, req.json, left.size() > 1,
                                     Tr(Msg::kAskUpgrade, {std::to_string(left.size())}),
                                     Say(Msg::kRefuseUpgradeMany, {std::to_string(left.size())}),
                                     WithoutTerminal::kGoOn)) {
        return *exit;
    }
    const std::optional<std::size_t> descriptors = RaiseDescriptorLimit();
    const CampaignSummary sum =
        RunCampaign(left, SettingsFor(req, snapshot, *package, descriptors));
    PrintSummary(sum, choice.unreached, skipped, req.json);
    if (g_stopSignal != 0) {
        return StoppedExit();
    }
    return sum.upgraded == sum.total && choice.unreached.empty() ? kExitOk : kExitFailed;
}

}  // namespace qdx::cli
