// qdxctl upgrade: checks a firmware package, sends it to many cameras and
// follows each camera to its result and back from its restart.
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "camera_search.h"
#include "commands.h"
#include "core/progress_cell.h"
#include "core/system.h"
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
    "otherwise each step is a line of its own. Exit 0 only when every camera was\n"
    "upgraded.";

const CommandSpec kUpgrade{
    "upgrade",
    "FILE.bom TARGET [TARGET...] | --all FILE.bom   (TARGET: an IP or a serial number)",
    kDescription.c_str(),
    {{"--all", nullptr, "upgrade every camera a search finds instead of the targets named"},
     {"--json", nullptr, "print every step as a JSON object on a line of its own"},
     {"--timeout", "SECONDS", "give up on a camera without a result after this long (600)"},
     {"--parallel", "N", "at most N transfers at a time (all at once)"},
     {"--retry", "K", "try a camera whose upgrade failed up to K times more (0)"},
     {"--expect-version", "VERSION", "the software version the cameras should come back with"},
     {"--restart-wait", "SECONDS", "after a success, search for the camera after this long (60)"},
     {"--back-within", "SECONDS",
      "a camera not heard this long after its success did not "
      "come back (180)"},
     {"--report", "FILE", "append one JSON line per camera to FILE as each ends"},
     {"--force", nullptr, "send to an address more than one camera holds"},
     {"--resume", "FILE", "skip the cameras that FILE says were upgraded"}},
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
    long parallel = 0;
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
    return core::IsTerminal(stdout) && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

// Every wait of the library and of this command lasts its time divided by
// QDXNET_TIME_DIVISOR (tests; 1 when unset).
long TimeDivisor() {
    const char* v = std::getenv("QDXNET_TIME_DIVISOR");
    const long d = v != nullptr ? std::strtol(v, nullptr, 10) : 1;
    return d > 1 ? d : 1;
}

milliseconds Scaled(long seconds) {
    return milliseconds(seconds * 1000 / TimeDivisor());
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
        const std::string& t = operands[i];
        in_addr a{};
        const bool address = ::inet_pton(AF_INET, t.c_str(), &a) == 1;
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

HeardCamera Heard(const FoundCamera& f) {
    return HeardCamera{std::string(wire::SlotText(f.record.NetIpAddr)),
                       std::string(wire::SlotText(f.record.strSerialNo)),
                       SlotUtf8(f.record.strSoftVer)};
}

std::vector<HeardCamera> HeardIn(const SearchResult& found) {
    std::vector<HeardCamera> heard;
    for (const FoundCamera& f : found.cameras) {
        heard.push_back(Heard(f));
    }
    return heard;
}

std::vector<HeardCamera> SearchQuietly() {
    return HeardIn(SearchCameras("upgrade", false, false));
}

// The cameras of the request, from what the first search heard; false (said
// on stderr) when a serial number was not heard or none answered --all.
bool ResolveTargets(const Request& req, const std::vector<HeardCamera>& heard,
                    std::vector<CampaignCamera>* out) {
    if (req.all) {
        for (const HeardCamera& h : heard) {
            out->push_back(CampaignCamera{h.ip, h.ip, h.serial, h.softVer});
        }
        if (out->empty()) {
            std::fprintf(stderr, "qdxctl upgrade: no camera answered\n");
            return false;
        }
        return true;
    }
    bool ok = true;
    for (const Target& t : req.targets) {
        const auto it = std::find_if(heard.begin(), heard.end(), [&](const HeardCamera& h) {
            return t.bySerial ? h.serial == t.named : h.ip == t.named;
        });
        if (it != heard.end()) {
            out->push_back(CampaignCamera{t.named, it->ip, it->serial, it->softVer});
        } else if (t.bySerial) {
            std::fprintf(stderr,
                         "qdxctl upgrade: no camera with the serial number '%s' answered the "
                         "search\n",
                         ForTerminal(t.named).c_str());
            ok = false;
        } else {
            // Unheard, perhaps deaf to searches: sent to all the same; its
            // version before is not known.
            out->push_back(CampaignCamera{t.named, t.named, "", std::nullopt});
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

// Every camera's end goes to the journal of changes.
void JournalEnd(const CampaignEnd& end, const std::string& package) {
    std::string detail = package;
    if (end.code) {
        detail += " (code " + std::to_string(*end.code) + ")";
    }
    if (end.versionBefore || end.versionAfter) {
        detail += ", " + end.versionBefore.value_or("?") + " -> " + end.versionAfter.value_or("?");
    }
    JournalCommand("upgrade", end.ip, end.serial, "", end.outcome, detail);
}

void PrintSummary(const CampaignSummary& sum, int skipped, bool json) {
    if (json) {
        JsonObject o;
        o.Text("event", "summary").Number("upgraded", sum.upgraded);
        o.Number("not_upgraded", sum.total - sum.upgraded).Number("skipped", skipped);
        std::printf("%s\n", o.Str().c_str());
    } else {
        std::printf("%d of %d cameras upgraded\n", sum.upgraded, sum.total);
    }
    std::fflush(stdout);
}

}  // namespace

int RunUpgrade(int argc, char** argv) {
    Request req;
    if (auto rc = ParseRequest(argc, argv, &req)) {
        return *rc;
    }
    UpgradedBefore before;
    if (!req.resumePath.empty()) {
        std::string error;
        if (!ReadReportFile(req.resumePath, &before, &error)) {
            std::fprintf(stderr, "qdxctl upgrade: cannot read %s: %s\n",
                         ForTerminal(req.resumePath).c_str(), error.c_str());
            return kExitFailed;
        }
    }
    // What the check reads is what every camera gets: a sealed copy.
    package::PackageSnapshot snapshot;
    if (!ReportPackageCheck(req.path, req.json, &snapshot)) {
        return kExitFailed;
    }
    std::vector<CampaignCamera> cams;
    // A search that could not run (said on stderr) leaves nothing to go by.
    const SearchResult first = SearchCameras("upgrade", false, false);
    if (!first.ran || !ResolveTargets(req, HeardIn(first), &cams) || !RefuseSharedAddresses(cams)) {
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
    for (const CampaignCamera& c : cams) {
        if (before.Has(c)) {
            ++skipped;
            if (req.json) {
                JsonObject o;
                o.Text("event", "skipped").Text("ip", c.ip).Text("serial", c.serial);
                std::printf("%s\n", o.Str().c_str());
            } else {
                std::printf("%s skipped: upgraded before, says %s\n", c.ip.c_str(),
                            ForTerminal(req.resumePath).c_str());
            }
        } else {
            left.push_back(c);
        }
    }
    std::fflush(stdout);
    RaiseDescriptorLimit();
    Session session;
    if (!session.Ok()) {
        return kExitFailed;
    }
    CampaignSettings s;
    s.sendPath = snapshot.Path();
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
    const std::string package = req.path.substr(req.path.find_last_of('/') + 1);
    s.onCameraEnd = [&package](const CampaignEnd& end) {
        JournalEnd(end, package);
        if (end.outcome != "upgraded") {
            SayIfOutsideSubnets("upgrade", end.ip);
        }
    };
    const CampaignSummary sum = RunCampaign(session.Handle(), left, s);
    PrintSummary(sum, skipped, req.json);
    return sum.upgraded == sum.total ? kExitOk : kExitFailed;
}

}  // namespace qdx::cli
