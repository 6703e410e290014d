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
#include "base/system.h"
#include "camera_search.h"
#include "commands.h"
#include "core/camera_address.h"
#include "core/progress_cell.h"
#include "core/upgrade_targets.h"
#include "firmware_cli.h"
#include "journal_cli.h"
#include "json_line.h"
#include "library_events.h"
#include "terminal_text.h"
#include "upgrade_campaign.h"
#include "wire/device_info.h"

namespace qdx::cli {

namespace {

using std::chrono::milliseconds;

// The help names the outcome texts as the cameras' lines show them.
const std::string kDescription =
    std::string(
        "Checks the package, then sends what it checked to every camera named (by\n"
        "address or by serial number), at most N at a time, and follows each one:\n"
        "connected, sent, flashing, then \"") +
    core::kUpgradeDoneText + "\" or \"" + core::kUpgradeFailedText +
    "\" with the code. A camera silent for\n"
    "60 s (-9) gets a warning; its final report, or --timeout, decides. After a\n"
    "success the camera restarts: searches look for it and compare its software\n"
    "version with the one it had (and with --expect-version): \"upgraded\",\n"
    "\"came back with the same version\", \"did not come back\". A search (about six\n"
    "seconds) comes first: it tells each camera's serial number and version, and\n"
    "with --all chooses the cameras. Two targets with one address are refused\n"
    "before anything is sent. On a terminal each camera has a progress bar;\n"
    "otherwise each step is a line of its own. The summary names every camera\n"
    "not upgraded and why. SIGINT or SIGTERM starts nothing more, ends the\n"
    "transfers under way, writes what is known and exits 130 or 143. Exit 0 only\n"
    "when every camera was upgraded (or skipped).";

const CommandSpec kUpgrade{
    "upgrade",
    "FILE.bom TARGET [TARGET...] | --all FILE.bom   (TARGET: an IP or a serial number)",
    kDescription.c_str(),
    {{"--all", nullptr, "upgrade every camera a search finds instead of the targets named"},
     {"--json", nullptr, "print every step as a JSON object on a line of its own"},
     {"--timeout", "SECONDS", "give up on a camera without a result after this long (600)"},
     {"--parallel", "N", "at most N connections to cameras open at a time (128)"},
     {"--retry", "K", "try a camera whose upgrade failed up to K times more (0)"},
     {"--expect-version", "VERSION",
      "the software version the cameras should come back with; cameras that have it are skipped"},
     {"--restart-wait", "SECONDS", "after a success, search for the camera after this long (60)"},
     {"--back-within", "SECONDS",
      "a camera not heard this long after its success did not "
      "come back (180)"},
     {"--report", "FILE",
      "append a JSON line per camera to FILE when its transfer succeeds, and one with its "
      "verdict"},
     {"--resume", "FILE",
      "go on with the campaign of FILE (a --report of this package): skip the cameras it says "
      "were upgraded, judge by a search those it says were flashed"},
     {"--force", nullptr, "send to an address more than one camera holds"}},
    1,
    -1};

struct Target {
    std::string named;
    bool bySerial = false;
};

struct Request {
    std::string path;
    std::vector<Target> targets;
    bool all = false;
    bool json = false;
    long timeoutSeconds = 600;
    // As many as one library context connects at once.
    long parallel = 128;
    long retries = 0;
    long restartWaitSeconds = 60;
    long backWithinSeconds = 180;
    std::optional<std::string> expectVersion;
    std::string reportPath;
    std::string resumePath;
    bool force = false;
};

bool StdoutIsTerminal() {
    const char* term = std::getenv("TERM");
    return base::IsTerminal(stdout) && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

// Every wait of the library and of this command lasts its time divided by
// QDXNET_TIME_DIVISOR (tests; 1 when unset), read as the library reads it.
milliseconds Scaled(long seconds) {
    return milliseconds(seconds * 1000 / static_cast<long>(base::TimeDivisorFromEnvironment()));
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
        std::fprintf(stderr, "qdxctl upgrade: %s takes a whole number, %ld to %ld\n", name, lo, hi);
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
        std::fprintf(stderr,
                     out->all ? "qdxctl upgrade: --all takes the package file alone\n"
                              : "qdxctl upgrade: name the cameras (IP or serial), or give --all\n");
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
            std::fprintf(stderr, "qdxctl upgrade: not an IPv4 address: '%s'\n",
                         ForTerminal(t).c_str());
            PrintUsageLine(kUpgrade, stderr);
            return kExitUsage;
        }
        out->targets.push_back(Target{t, !address});
    }
    return std::nullopt;
}

CampaignCamera Cam(std::string named, std::string ip, std::string serial,
                   std::optional<std::string> versionBefore) {
    CampaignCamera c;
    c.named = std::move(named);
    c.ip = std::move(ip);
    c.serial = std::move(serial);
    c.versionBefore = std::move(versionBefore);
    return c;
}

HeardCamera Heard(const FoundCamera& f) {
    return HeardCamera{std::string(wire::SlotText(f.record.NetIpAddr)),
                       std::string(wire::SlotText(f.record.strSerialNo)),
                       SlotUtf8(f.record.strSoftVer)};
}

std::vector<HeardCamera> HeardOf(const SearchResult& result) {
    std::vector<HeardCamera> heard;
    for (const FoundCamera& f : result.cameras) {
        heard.push_back(Heard(f));
    }
    return heard;
}

std::vector<HeardCamera> SearchQuietly() {
    return HeardOf(SearchCameras("upgrade", false, false));
}

// The cameras named, from what the first search heard; false (said on
// stderr) when a serial number was not heard.
bool ResolveTargets(const Request& req, const std::vector<HeardCamera>& heard,
                    std::vector<CampaignCamera>* out) {
    bool ok = true;
    for (const Target& t : req.targets) {
        const auto it = std::find_if(heard.begin(), heard.end(), [&](const HeardCamera& h) {
            return t.bySerial ? h.serial == t.named : h.ip == t.named;
        });
        if (it != heard.end()) {
            out->push_back(Cam(t.named, it->ip, it->serial, it->softVer));
        } else if (t.bySerial) {
            std::fprintf(stderr,
                         "qdxctl upgrade: no camera with the serial number '%s' answered the "
                         "search\n",
                         ForTerminal(t.named).c_str());
            ok = false;
        } else {
            // Unheard, perhaps deaf to searches: sent to all the same; its
            // version before is not known.
            out->push_back(Cam(t.named, t.named, "", std::nullopt));
        }
    }
    return ok;
}

// Two targets that are one address: one camera would get the package twice
// and the other nothing. False (said on stderr, naming them) when any are.
bool RefuseSharedAddresses(const std::vector<CampaignCamera>& cams) {
    std::vector<std::string> ips;
    for (const CampaignCamera& c : cams) {
        ips.push_back(c.ip);
    }
    const auto shared = core::FindSharedAddresses(ips);
    for (const core::SharedAddress& g : shared) {
        std::string names;
        for (std::size_t k = 0; k < g.members.size(); ++k) {
            const CampaignCamera& c = cams[g.members[k]];
            names += (k == 0 ? "" : k + 1 == g.members.size() ? " and " : ", ");
            names += "'" + ForTerminal(c.named) + "'";
            if (!c.serial.empty() && c.serial != c.named) {
                names += " (serial " + ForTerminal(c.serial) + ")";
            }
        }
        std::fprintf(stderr, "qdxctl upgrade: %s are %s %s: one address, nothing was sent\n",
                     names.c_str(), g.members.size() == 2 ? "both" : "all",
                     ForTerminal(g.ip).c_str());
    }
    return shared.empty();
}

// Each job holds its connection until the end: a large campaign needs more
// descriptors than the usual soft limit.
void RaiseDescriptorLimit() {
#ifndef _WIN32
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
#endif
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
    std::fprintf(stderr, "qdxctl upgrade: stopped by %s\n", SignalName(g_stopSignal));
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

bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        return fs::equivalent(a, b, ec);
    }
    return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

// The resume file as it was read, said on stderr; false (said too) when it is
// refused: unreadable, missing or another campaign's (holding no line of this
// package), unless it is the report file of this run being started.
bool ReadResumeFile(const Request& req, const PackageId& package, EarlierRun* run) {
    const std::string shown = ForTerminal(req.resumePath);
    std::string error;
    if (!ReadEarlierRun(req.resumePath, package, run, &error)) {
        std::fprintf(stderr, "qdxctl upgrade: cannot read %s: %s; nothing was sent\n",
                     shown.c_str(), error.c_str());
        return false;
    }
    const bool starting =
        !req.reportPath.empty() && SameFile(req.resumePath, req.reportPath) && run->lines == 0;
    if (!run->exists) {
        if (starting) {
            return true;
        }
        std::fprintf(stderr, "qdxctl upgrade: cannot read %s: %s; nothing was sent\n",
                     shown.c_str(), std::strerror(ENOENT));
        return false;
    }
    std::string ignored;
    if (run->lines != run->matched) {
        ignored = ": " + std::to_string(run->otherPackage) + " of another package, " +
                  std::to_string(run->unreadable) + " unreadable";
    }
    std::fprintf(
        stderr, "qdxctl upgrade: %s: %zu lines read, %zu of this package (%s), %zu ignored%s\n",
        shown.c_str(), run->lines, run->matched, ForTerminal(DescribePackage(package)).c_str(),
        run->lines - run->matched, ignored.c_str());
    if (run->matched == 0 && !starting) {
        std::fprintf(stderr,
                     "qdxctl upgrade: %s holds no line of this package: it is not this "
                     "campaign's report; nothing was sent\n",
                     shown.c_str());
        return false;
    }
    return true;
}

// A camera that the run counts but never reaches, and why.
struct Unreached {
    std::string ip;
    std::string serial;
    std::string why;
};

void PrintSummary(const CampaignSummary& sum, const std::vector<Unreached>& unreached, int skipped,
                  bool json) {
    const int notUpgraded = sum.total + static_cast<int>(unreached.size()) - sum.upgraded;
    if (json) {
        for (const NotUpgraded& n : sum.notUpgraded) {
            JsonObject o;
            o.Text("event", "not_upgraded").Text("ip", n.ip).Text("serial", n.serial);
            o.Text("outcome", n.outcome).Text("text", n.text);
            if (n.code) {
                o.Number("code", *n.code);
            } else {
                o.Null("code");
            }
            o.Text("why", n.why);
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
            std::printf("not upgraded: %s: %s (%s)\n", who(n.ip, n.serial).c_str(),
                        ForTerminal(n.text).c_str(), ForTerminal(n.why).c_str());
        }
        for (const Unreached& u : unreached) {
            std::printf("not upgraded: %s: not found (%s)\n", who(u.ip, u.serial).c_str(),
                        ForTerminal(u.why).c_str());
        }
        std::printf("%d of %d cameras upgraded\n", sum.upgraded, sum.upgraded + notUpgraded);
    }
    std::fflush(stdout);
}

void SaySkipped(const std::string& ip, const std::string& serial, const std::string& why,
                bool json) {
    if (json) {
        JsonObject o;
        o.Text("event", "skipped").Text("ip", ip).Text("serial", serial).Text("why", why);
        std::printf("%s\n", o.Str().c_str());
    } else {
        std::printf("%s skipped: %s\n", ForTerminal(ip).c_str(), ForTerminal(why).c_str());
    }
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
    PackageId package;
    {
        std::string error;
        if (!IdentifyPackage(snapshot.Path(), std::filesystem::path(req.path).filename().string(),
                             &package, &error)) {
            std::fprintf(stderr, "qdxctl upgrade: cannot read the checked package: %s\n",
                         error.c_str());
            return kExitFailed;
        }
    }
    EarlierRun earlier;
    if (!req.resumePath.empty() && !ReadResumeFile(req, package, &earlier)) {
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
    const std::vector<HeardCamera> heard = HeardOf(first);
    std::vector<CampaignCamera> cams;
    // A camera of the earlier run that the search did not hear (still
    // restarting, say) is not dropped: one that reported success is searched
    // for again, any other is named as not found.
    std::vector<Unreached> unreached;
    auto unheardOfEarlier = [&](const ReportLine& line, const std::string& named) {
        const Resume r = ResumeFor(line);
        if (r == Resume::kJudge || r == Resume::kJudgeThenSend) {
            cams.push_back(Cam(named, line.ip, line.serial, std::nullopt));
            return true;
        }
        if (r == Resume::kSend) {
            unreached.push_back(
                Unreached{line.ip, line.serial,
                          "in " + req.resumePath +
                              ", but no search heard it; the package was not sent to it"});
            return true;
        }
        return false;
    };
    std::vector<Target> targets = req.targets;
    if (!req.all) {
        // Serial numbers the search did not hear but the earlier run knows.
        std::vector<Target> heardTargets;
        for (const Target& t : targets) {
            const bool isHeard = std::any_of(heard.begin(), heard.end(), [&](const HeardCamera& h) {
                return t.bySerial ? h.serial == t.named : h.ip == t.named;
            });
            const ReportLine* line = t.bySerial ? earlier.For(t.named, "") : nullptr;
            if (!isHeard && line != nullptr && unheardOfEarlier(*line, t.named)) {
                continue;
            }
            heardTargets.push_back(t);
        }
        targets = heardTargets;
    }
    std::vector<CampaignCamera> fresh;
    if (req.all) {
        for (const HeardCamera& h : heard) {
            fresh.push_back(Cam(h.ip, h.ip, h.serial, h.softVer));
        }
        for (const auto& [serial, line] : earlier.bySerial) {
            if (std::none_of(heard.begin(), heard.end(),
                             [&](const HeardCamera& h) { return h.serial == serial; })) {
                unheardOfEarlier(line, serial);
            }
        }
        for (const auto& [ip, line] : earlier.byIp) {
            if (std::none_of(heard.begin(), heard.end(),
                             [&](const HeardCamera& h) { return h.ip == ip; })) {
                unheardOfEarlier(line, ip);
            }
        }
        if (fresh.empty() && cams.empty() && unreached.empty()) {
            std::fprintf(stderr, "qdxctl upgrade: no camera answered\n");
            return kExitFailed;
        }
    } else {
        Request resolved = req;
        resolved.targets = targets;
        if (!ResolveTargets(resolved, heard, &fresh)) {
            return kExitFailed;
        }
    }
    cams.insert(cams.begin(), fresh.begin(), fresh.end());
    // Checks of the targets against one another and against what the search
    // heard: nothing is sent when any refuses.
    if (!RefuseSharedAddresses(cams)) {
        return kExitFailed;
    }
    // An address more than one camera answered at: the package would reach
    // one of them, and no report tells which.
    bool shared = false;
    for (CampaignCamera& c : cams) {
        const std::string why = SharedAddressRefusal(first, c.ip);
        if (why.empty()) {
            continue;
        }
        if (req.force) {
            // Sent all the same: whichever camera takes it, its serial number
            // and version are not known, so none is claimed.
            c.serial.clear();
            c.versionBefore.reset();
            continue;
        }
        std::fprintf(stderr, "qdxctl upgrade: %s\n", why.c_str());
        shared = true;
    }
    if (shared) {
        return kExitUsage;
    }
    int skipped = 0;
    std::vector<CampaignCamera> left;
    for (CampaignCamera c : cams) {
        const ReportLine* line = earlier.For(c.serial, c.ip);
        const Resume r = line != nullptr ? ResumeFor(*line) : Resume::kSend;
        if (r == Resume::kDone) {
            ++skipped;
            SaySkipped(c.ip, c.serial, "upgraded before, says " + req.resumePath, req.json);
            continue;
        }
        if (r == Resume::kJudge || r == Resume::kJudgeThenSend) {
            // Judged against the version it had before that run, not the one
            // it may already have now.
            c.versionBefore = line->versionBefore;
            c.flashedAt = line->ended.value_or(std::time(nullptr));
            c.sendIfUnchanged = r == Resume::kJudgeThenSend;
            c.attemptsBefore = line->attempts;
            left.push_back(c);
            continue;
        }
        if (req.expectVersion && c.versionBefore == req.expectVersion) {
            ++skipped;
            SaySkipped(c.ip, c.serial, "already at " + *req.expectVersion, req.json);
            continue;
        }
        left.push_back(c);
    }
    std::fflush(stdout);
    RaiseDescriptorLimit();
    CampaignSettings s;
    s.sendPath = snapshot.Path();
    s.package = package;
    s.parallel = static_cast<std::size_t>(req.parallel);
    s.resultTimeout = Scaled(req.timeoutSeconds);
    s.retries = static_cast<int>(req.retries);
    s.expectVersion = req.expectVersion;
    s.restartWait = Scaled(req.restartWaitSeconds);
    s.backWithin = Scaled(req.backWithinSeconds);
    s.output = req.json ? CampaignOutput::kJson
                        : (StdoutIsTerminal() ? CampaignOutput::kBars : CampaignOutput::kLines);
    s.reportPath = req.reportPath;
    s.search = &SearchQuietly;
    s.stopRequested = [] { return g_stopSignal != 0; };
    s.onRecord = [name = package.name](const CampaignRecord& r) {
        JournalRecord(r, name);
        if (r.outcome != "sent" && r.outcome != "flashed" && r.outcome != "upgraded") {
            SayIfOutsideSubnets("upgrade", r.ip);
        }
    };
    const CampaignSummary sum = RunCampaign(left, s);
    PrintSummary(sum, unreached, skipped, req.json);
    if (g_stopSignal != 0) {
        return StoppedExit();
    }
    return sum.upgraded == sum.total && unreached.empty() ? kExitOk : kExitFailed;
}

}  // namespace qdx::cli
