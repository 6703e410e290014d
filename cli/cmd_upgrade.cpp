// qdxctl upgrade: checks a firmware package, sends it to several cameras at
// once and follows each camera to its result.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "camera_search.h"
#include "commands.h"
#include "core/progress_cell.h"
#include "core/system.h"
#include "firmware_cli.h"
#include "journal_cli.h"
#include "json_line.h"
#include "library_events.h"
#include "terminal_text.h"
#include "wire/device_info.h"

namespace qdx::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The help names the outcome texts as the cameras' lines show them.
const std::string kDescription =
    std::string(
        "Checks the package, then sends it to every camera named, all at once, and\n"
        "follows each one: the percentage sent, the camera's flash progress, then\n\"") +
    core::kUpgradeDoneText + "\" or \"" + core::kUpgradeFailedText +
    "\" with the code. On a terminal each camera has a\n"
    "progress bar; otherwise every step is a line of its own. A camera that has\n"
    "given no result when the time-out ends counts as failed. Exit 0 only when\n"
    "every camera reported success. With --all, a multicast search (about six\n"
    "seconds) chooses the cameras: every camera that answered, once each.";

const CommandSpec kUpgrade{
    "upgrade",
    "FILE.bom IP [IP...] | --all FILE.bom",
    kDescription.c_str(),
    {{"--all", nullptr, "upgrade every camera a search finds instead of the IPs named"},
     {"--json", nullptr, "print every step as a JSON object on a line of its own"},
     {"--timeout", "SECONDS", "give up on cameras without a result after this long (600)"}},
    1,
    -1};

constexpr int kDefaultTimeoutSeconds = 600;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

struct Report {
    std::int32_t value;
    std::int32_t row;
    std::int32_t code;
};

// The library reports on its own threads; the command's thread takes them.
class ReportQueue {
  public:
    static void QDX_CALL Callback(std::int32_t value, std::int32_t row, void* user,
                                  std::int32_t code) {
        auto* self = static_cast<ReportQueue*>(user);
        {
            std::lock_guard lock(self->mutex_);
            self->queue_.push_back(Report{value, row, code});
        }
        self->arrived_.notify_one();
    }

    std::vector<Report> WaitAndTake(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        arrived_.wait_until(lock, until, [this] { return !queue_.empty(); });
        std::vector<Report> out(queue_.begin(), queue_.end());
        queue_.clear();
        return out;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Report> queue_;
};

enum class Phase { kWaiting, kSending, kFlashing, kDone, kFailed, kNoResult };

struct Camera {
    std::string ip;
    Phase phase = Phase::kWaiting;
    std::int32_t percent = 0;  // of the package handed to the connection
    std::int32_t flash = 0;    // the camera's own progress value
    std::int32_t code = 0;     // of the final report
    bool sentAll = false;      // the sender has reported 100

    bool Final() const { return phase == Phase::kDone || phase == Phase::kFailed; }
};

// Applies one report; false when it changes nothing (the camera has its result).
bool Apply(Camera& cam, const Report& r) {
    if (cam.Final()) {
        return false;
    }
    if (r.value == UPG_DONE) {
        cam.phase = Phase::kDone;
        cam.code = r.code;
    } else if (r.value == UPG_FAILED) {
        cam.phase = Phase::kFailed;
        cam.code = r.code;
    } else if (!cam.sentAll) {
        // The sender's percentages end with 100 before the last piece goes
        // out, so every value after it comes from the camera.
        cam.percent = r.value;
        cam.sentAll = r.value >= 100;
        cam.phase = Phase::kSending;
    } else {
        cam.flash = r.value;
        cam.phase = Phase::kFlashing;
    }
    return true;
}

std::string StatusText(const Camera& cam) {
    char buf[64];
    switch (cam.phase) {
        case Phase::kWaiting:
            return "connecting";
        case Phase::kSending:
            std::snprintf(buf, sizeof buf, "send %d%%", cam.percent);
            return buf;
        case Phase::kFlashing:
            std::snprintf(buf, sizeof buf, "flash %d", cam.flash);
            return buf;
        case Phase::kDone:
            return std::string(core::kUpgradeDoneText) + " " + std::to_string(cam.code);
        case Phase::kFailed:
            return std::string(core::kUpgradeFailedText) + " " + std::to_string(cam.code);
        case Phase::kNoResult:
            return std::string(core::kUpgradeFailedText) + " no result";
    }
    return "";
}

std::string JsonLine(const Camera& cam, std::int32_t row) {
    JsonObject o;
    switch (cam.phase) {
        case Phase::kWaiting:
        case Phase::kSending:
            o.Text("event", "send").Text("ip", cam.ip).Number("row", row);
            o.Number("percent", cam.percent);
            break;
        case Phase::kFlashing:
            o.Text("event", "flash").Text("ip", cam.ip).Number("row", row);
            o.Number("value", cam.flash);
            break;
        case Phase::kDone:
            o.Text("event", "done").Text("ip", cam.ip).Number("row", row).Number("code", cam.code);
            break;
        case Phase::kFailed:
            o.Text("event", "failed").Text("ip", cam.ip).Number("row", row);
            o.Number("code", cam.code);
            break;
        case Phase::kNoResult:
            o.Text("event", "failed").Text("ip", cam.ip).Number("row", row).Null("code");
            break;
    }
    return o.Str();
}

// One bar a camera, drawn again in place.
class Bars {
  public:
    explicit Bars(const std::vector<Camera>& cams) : cams_(cams) {}

    void Draw() {
        if (drawn_) {
            std::printf("\x1b[%zuA", cams_.size());
        }
        std::size_t ipWidth = 0;
        for (const Camera& c : cams_) {
            ipWidth = std::max(ipWidth, c.ip.size());
        }
        for (const Camera& c : cams_) {
            std::int32_t fill = c.phase == Phase::kFlashing ? c.flash : c.percent;
            if (c.phase == Phase::kDone || c.phase == Phase::kFailed ||
                c.phase == Phase::kNoResult) {
                fill = 100;
            }
            fill = std::clamp(fill, 0, 100);
            const int cells = fill * kBarWidth / 100;
            const char mark = c.phase == Phase::kFailed || c.phase == Phase::kNoResult ? 'x' : '#';
            std::string bar(static_cast<std::size_t>(cells), mark);
            bar.resize(kBarWidth, '.');
            std::printf("\x1b[2K%-*s [%s] %s\n", static_cast<int>(ipWidth), c.ip.c_str(),
                        bar.c_str(), StatusText(c).c_str());
        }
        std::fflush(stdout);
        drawn_ = true;
    }

  private:
    const std::vector<Camera>& cams_;
    bool drawn_ = false;
};

bool StdoutIsTerminal() {
    const char* term = std::getenv("TERM");
    return core::IsTerminal(stdout) && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

struct Request {
    std::string path;
    std::vector<Camera> cams;  // the IPs named; empty with --all
    bool all = false;
    bool json = false;
    int timeoutSeconds = kDefaultTimeoutSeconds;
};

// Reads the command line into *out; a code to exit with when it is not usable.
std::optional<int> ParseRequest(int argc, char** argv, Request* out) {
    Args args;
    if (auto rc = ParseArgs(kUpgrade, argc, argv, &args)) {
        return rc;
    }
    out->json = args.Has("--json");
    if (auto t = args.Value("--timeout")) {
        char* end = nullptr;
        const long v = std::strtol(t->c_str(), &end, 10);
        if (end == t->c_str() || *end != '\0' || v <= 0 || v > 86400) {
            std::fprintf(stderr, "qdxctl upgrade: --timeout takes seconds, 1 to 86400\n");
            return kExitUsage;
        }
        out->timeoutSeconds = static_cast<int>(v);
    }
    const std::vector<std::string>& operands = args.Operands();
    out->all = args.Has("--all");
    if (out->all != (operands.size() == 1)) {
        std::fprintf(stderr, out->all ? "qdxctl upgrade: --all takes the package file alone\n"
                                      : "qdxctl upgrade: name the cameras' IPs, or give --all\n");
        PrintUsageLine(kUpgrade, stderr);
        return kExitUsage;
    }
    out->path = operands[0];
    for (std::size_t i = 1; i < operands.size(); ++i) {
        in_addr a{};
        if (::inet_pton(AF_INET, operands[i].c_str(), &a) != 1) {
            std::fprintf(stderr, "qdxctl upgrade: not an IPv4 address: '%s'\n",
                         ForTerminal(operands[i]).c_str());
            PrintUsageLine(kUpgrade, stderr);
            return kExitUsage;
        }
        out->cams.push_back(Camera{operands[i]});
    }
    return std::nullopt;
}

// With --all: every camera a search lists; false when none answered.
bool AddSearchedCameras(std::vector<Camera>* cams) {
    const SearchResult found = SearchCameras("qdxctl upgrade", false);
    for (const FoundCamera& f : found.cameras) {
        cams->push_back(Camera{std::string(wire::SlotText(f.record.NetIpAddr))});
    }
    if (cams->empty()) {
        std::fprintf(stderr, "qdxctl upgrade: no camera answered\n");
        return false;
    }
    return true;
}

// Hands the package and the cameras to the library; row i is cams[i].
void StartUpgrade(const Session& session, const std::string& path, const std::vector<Camera>& cams,
                  ReportQueue* reports) {
    std::vector<UpgradeTarget> targets(cams.size());
    std::vector<UpgradeTarget*> items;
    for (std::size_t i = 0; i < cams.size(); ++i) {
        std::strncpy(targets[i].ipAddress, cams[i].ip.c_str(), sizeof targets[i].ipAddress - 1);
        targets[i].rowIndex = static_cast<std::int32_t>(i);
        items.push_back(&targets[i]);
    }
    // The library copies the list at the call.
    const UpgradeTargetList list{items.data(), static_cast<std::int32_t>(items.size())};
    QdxDeviceCamSearchUpgrade(session.Handle(), path.c_str(), &list, &ReportQueue::Callback,
                              reports);
}

void PrintStep(const Camera& cam, std::int32_t row, bool json) {
    if (json) {
        std::printf("%s\n", JsonLine(cam, row).c_str());
    } else {
        std::printf("%s %s\n", cam.ip.c_str(), StatusText(cam).c_str());
    }
}

// Applies the reports as they come until every camera has its result or the
// time is up, showing each step as lines or bars.
void FollowReports(ReportQueue& reports, std::vector<Camera>& cams, Clock::time_point deadline,
                   bool json, bool bars, Bars& screen) {
    auto finished = [&cams] {
        return std::all_of(cams.begin(), cams.end(), [](const Camera& c) { return c.Final(); });
    };
    while (!finished() && Clock::now() < deadline) {
        const auto until = std::min(deadline, Clock::now() + kRedrawInterval);
        for (const Report& r : reports.WaitAndTake(until)) {
            if (r.row < 0 || static_cast<std::size_t>(r.row) >= cams.size()) {
                continue;
            }
            Camera& cam = cams[static_cast<std::size_t>(r.row)];
            if (!Apply(cam, r) || bars) {
                continue;
            }
            PrintStep(cam, r.row, json);
            std::fflush(stdout);
        }
        if (bars) {
            screen.Draw();
        }
    }
}

// The cameras still without a result have failed; gives how many succeeded.
int FinishCameras(std::vector<Camera>& cams, bool json, bool bars) {
    int succeeded = 0;
    for (std::size_t i = 0; i < cams.size(); ++i) {
        Camera& cam = cams[i];
        if (!cam.Final()) {
            cam.phase = Phase::kNoResult;
            if (json || !bars) {
                PrintStep(cam, static_cast<std::int32_t>(i), json);
            }
        }
        succeeded += cam.phase == Phase::kDone ? 1 : 0;
    }
    return succeeded;
}

// Every camera's outcome goes to the journal of changes.
void JournalUpgrades(const std::vector<Camera>& cams, const std::string& path) {
    const std::string package = path.substr(path.find_last_of('/') + 1);
    for (const Camera& cam : cams) {
        const char* outcome = cam.phase == Phase::kDone     ? "upgraded"
                              : cam.phase == Phase::kFailed ? "failed"
                                                            : "no result";
        JournalCommand("upgrade", cam.ip, "", "", outcome,
                       package + " (code " + std::to_string(cam.code) + ")");
    }
}

void PrintSummary(int succeeded, std::size_t cameras, bool json) {
    const int failed = static_cast<int>(cameras) - succeeded;
    if (json) {
        JsonObject o;
        o.Text("event", "summary").Number("succeeded", succeeded).Number("failed", failed);
        std::printf("%s\n", o.Str().c_str());
    } else {
        std::printf("%d of %zu cameras upgraded\n", succeeded, cameras);
    }
    std::fflush(stdout);
}

}  // namespace

int RunUpgrade(int argc, char** argv) {
    Request req;
    if (auto rc = ParseRequest(argc, argv, &req)) {
        return *rc;
    }
    if (!ReportPackageCheck(req.path, req.json)) {
        return kExitFailed;
    }
    if (req.all && !AddSearchedCameras(&req.cams)) {
        return kExitFailed;
    }
    Session session;
    if (!session.Ok()) {
        return kExitFailed;
    }
    std::vector<Camera>& cams = req.cams;
    ReportQueue reports;
    StartUpgrade(session, req.path, cams, &reports);

    const bool bars = !req.json && StdoutIsTerminal();
    Bars screen(cams);
    if (bars) {
        screen.Draw();
    }
    FollowReports(reports, cams, Clock::now() + std::chrono::seconds(req.timeoutSeconds), req.json,
                  bars, screen);
    // Nothing is reported once this has returned.
    QdxDeviceCamSearchCleanGradeRes(session.Handle());
    const int succeeded = FinishCameras(cams, req.json, bars);
    JournalUpgrades(cams, req.path);
    if (bars) {
        screen.Draw();
    }
    PrintSummary(succeeded, cams.size(), req.json);
    return succeeded == static_cast<int>(cams.size()) ? kExitOk : kExitFailed;
}

}  // namespace qdx::cli
