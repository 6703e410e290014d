#include "upgrade_campaign.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <utility>

#include "core/line_file.h"
#include "core/progress_cell.h"
#include "core/system.h"
#include "core/upgrade_targets.h"
#include "json_line.h"
#include "terminal_text.h"

namespace qdx::cli {

namespace {

using Clock = CampaignClock;
using std::chrono::milliseconds;

constexpr auto kRedrawInterval = milliseconds(100);
constexpr int kBarWidth = 30;

struct Report {
    std::int32_t value;
    std::int32_t row;
    std::int32_t code;
};

// The library reports on its own threads; the campaign's thread takes them.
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

enum class Phase {
    kQueued,      // waits for its turn
    kConnecting,  // handed to the library, nothing heard yet
    kSending,     // the package goes out
    kFlashing,    // all sent, the camera writes its flash
    kComingBack,  // reported success, restarts; searched for
    kFinished,
};

struct Camera {
    CampaignCamera target;
    Phase phase = Phase::kQueued;
    int attempts = 0;
    std::int32_t row = -1;  // of the current attempt; reports of earlier ones are stale
    std::int32_t percent = 0;
    std::int32_t flash = 0;
    bool sentAll = false;
    std::optional<std::int32_t> code;  // of the last final report
    Clock::time_point deadline{};      // of the current attempt's wait
    Clock::time_point nextSearch{};    // coming back: not searched for before
    Clock::time_point backDeadline{};  // coming back: given up after
    std::time_t startedWall = 0;
    Clock::time_point started{};
    // The end.
    std::string word;  // for the report file
    std::string text;  // for the operator
    bool upgraded = false;
    std::optional<std::string> versionAfter;
};

std::string IsoTime(std::time_t t) {
    std::tm tm{};
    core::UtcTime(t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

bool IsActive(Phase p) {
    return p == Phase::kConnecting || p == Phase::kSending || p == Phase::kFlashing;
}

class Campaign {
  public:
    Campaign(SearchContext* ctx, const std::vector<CampaignCamera>& targets,
             const CampaignSettings& s)
        : ctx_(ctx), s_(s) {
        for (const CampaignCamera& t : targets) {
            Camera c;
            c.target = t;
            cams_.push_back(std::move(c));
        }
        for (std::size_t i = 0; i < cams_.size(); ++i) {
            queue_.push_back(i);
        }
    }

    CampaignSummary Run() {
        if (s_.output == CampaignOutput::kBars) {
            Draw();
        }
        while (!AllFinished()) {
            StartQueued();
            const Clock::time_point until =
                std::min(NextDeadline(), Clock::now() + kRedrawInterval);
            for (const Report& r : reports_.WaitAndTake(until)) {
                Apply(r);
            }
            CheckDeadlines();
            CheckComingBack();
            if (s_.output == CampaignOutput::kBars) {
                Draw();
            }
        }
        // Nothing is reported once this has returned.
        QdxDeviceCamSearchCleanGradeRes(ctx_);
        if (search_.valid()) {
            search_.wait();
        }
        CampaignSummary sum;
        sum.total = static_cast<int>(cams_.size());
        for (const Camera& c : cams_) {
            sum.upgraded += c.upgraded ? 1 : 0;
        }
        return sum;
    }

  private:
    bool AllFinished() const {
        return std::all_of(cams_.begin(), cams_.end(),
                           [](const Camera& c) { return c.phase == Phase::kFinished; });
    }

    std::size_t ActiveCount() const {
        return static_cast<std::size_t>(std::count_if(
            cams_.begin(), cams_.end(), [](const Camera& c) { return IsActive(c.phase); }));
    }

    void StartQueued() {
        const std::size_t limit = s_.parallel == 0 ? cams_.size() : s_.parallel;
        while (!queue_.empty() && ActiveCount() < limit) {
            const std::size_t i = queue_.front();
            queue_.pop_front();
            Start(i);
        }
    }

    void Start(std::size_t i) {
        Camera& c = cams_[i];
        c.phase = Phase::kConnecting;
        c.percent = 0;
        c.flash = 0;
        c.sentAll = false;
        c.row = static_cast<std::int32_t>(rowOwner_.size());
        rowOwner_.push_back(i);
        ++c.attempts;
        c.started = Clock::now();
        c.deadline = c.started + s_.resultTimeout;
        if (c.attempts == 1) {
            c.startedWall = std::time(nullptr);
        }
        // One request per attempt: the library copies the list at the call.
        UpgradeTarget target{};
        std::snprintf(target.ipAddress, sizeof target.ipAddress, "%s", c.target.ip.c_str());
        target.rowIndex = c.row;
        UpgradeTarget* items[] = {&target};
        const UpgradeTargetList list{items, 1};
        QdxDeviceCamSearchUpgrade(ctx_, s_.sendPath.c_str(), &list, &ReportQueue::Callback,
                                  &reports_);
    }

    Clock::time_point NextDeadline() const {
        Clock::time_point next = Clock::time_point::max();
        for (const Camera& c : cams_) {
            if (IsActive(c.phase)) {
                next = std::min(next, c.deadline);
            } else if (c.phase == Phase::kComingBack && !search_.valid()) {
                next = std::min(next, c.nextSearch);
            }
        }
        return next;
    }

    void Apply(const Report& r) {
        if (r.row < 0 || static_cast<std::size_t>(r.row) >= rowOwner_.size()) {
            return;
        }
        Camera& c = cams_[rowOwner_[static_cast<std::size_t>(r.row)]];
        if (c.row != r.row || !IsActive(c.phase)) {
            return;  // an earlier attempt's, or the camera has its result
        }
        if (r.value == UPG_DONE) {
            c.code = r.code;
            Step(c, "result", std::string(core::kUpgradeDoneText) + " " + std::to_string(r.code));
            c.phase = Phase::kComingBack;
            const Clock::time_point now = Clock::now();
            c.nextSearch = now + s_.restartWait;
            c.backDeadline = now + s_.backWithin;
            return;
        }
        if (r.value == UPG_FAILED && r.code == UPG_ERR_TIMEOUT) {
            // Sixty seconds without a word: a warning, not a result. A camera
            // writing a large flash may stay silent that long and still
            // succeed; only the time-out ends the wait.
            Step(c, "warning", "no word from the camera for 60 s (-9), still waiting");
            return;
        }
        if (r.value == UPG_FAILED) {
            c.code = r.code;
            Failed(c, std::string(core::kUpgradeFailedText) + " " + std::to_string(r.code));
            return;
        }
        if (!c.sentAll) {
            // The sender's percentages end with 100 before the last piece goes
            // out, so every value after it comes from the camera.
            const bool first = c.phase == Phase::kConnecting;
            c.percent = r.value;
            c.sentAll = r.value >= 100;
            c.phase = Phase::kSending;
            if (s_.output == CampaignOutput::kJson) {
                JsonObject o;
                o.Text("event", "send").Text("ip", c.target.ip).Number("row", c.row);
                o.Number("percent", c.percent);
                Print(o.Str());
            } else {
                if (first) {
                    Step(c, "connected", "connected");
                }
                if (c.sentAll) {
                    Step(c, "sent", "sent");
                }
            }
            return;
        }
        const bool first = c.phase != Phase::kFlashing;
        c.flash = r.value;
        c.phase = Phase::kFlashing;
        if (s_.output == CampaignOutput::kJson) {
            JsonObject o;
            o.Text("event", "flash").Text("ip", c.target.ip).Number("row", c.row);
            o.Number("value", c.flash);
            Print(o.Str());
        } else if (first) {
            Step(c, "flashing", "flashing");
        }
    }

    // An attempt that failed: another one, or the end.
    void Failed(Camera& c, const std::string& text) {
        Step(c, "result", text);
        if (c.attempts <= s_.retries) {
            Step(c, "retry",
                 "retry " + std::to_string(c.attempts) + " of " + std::to_string(s_.retries));
            c.phase = Phase::kQueued;
            queue_.push_back(static_cast<std::size_t>(&c - cams_.data()));
            return;
        }
        Finish(c, c.code ? "failed" : "no_result", text, false);
    }

    void CheckDeadlines() {
        const Clock::time_point now = Clock::now();
        for (Camera& c : cams_) {
            if (IsActive(c.phase) && now >= c.deadline) {
                c.code.reset();
                Failed(c, std::string(core::kUpgradeFailedText) + " no result");
            }
        }
    }

    void CheckComingBack() {
        if (search_.valid()) {
            if (search_.wait_for(milliseconds(0)) != std::future_status::ready) {
                return;
            }
            Judge(search_.get());
        }
        const Clock::time_point now = Clock::now();
        searched_.clear();
        for (std::size_t i = 0; i < cams_.size(); ++i) {
            if (cams_[i].phase == Phase::kComingBack && now >= cams_[i].nextSearch) {
                searched_.push_back(i);
            }
        }
        if (searched_.empty()) {
            return;
        }
        if (!s_.search) {
            Judge({});
            return;
        }
        // One search at a time: only one socket of the host can hold the
        // search port.
        search_ = std::async(std::launch::async, s_.search);
    }

    // The cameras searched for, against what the search heard.
    void Judge(const std::vector<HeardCamera>& heard) {
        const Clock::time_point now = Clock::now();
        for (std::size_t i : searched_) {
            Camera& c = cams_[i];
            const HeardCamera* found = nullptr;
            for (const HeardCamera& h : heard) {
                // A camera that still answers at its old address is the one
                // we sent to; by serial it may have come back elsewhere.
                if ((!c.target.serial.empty() && h.serial == c.target.serial) ||
                    (c.target.serial.empty() && h.ip == c.target.ip)) {
                    found = &h;
                    break;
                }
            }
            if (found == nullptr && now < c.backDeadline) {
                c.nextSearch = now;  // the next search looks again
                continue;
            }
            core::ComeBackFacts facts;
            facts.heard = found != nullptr;
            facts.before = c.target.versionBefore;
            facts.expect = s_.expectVersion;
            if (found != nullptr) {
                facts.after = found->softVer;
                c.versionAfter = found->softVer;
            }
            const core::ComeBack verdict = core::JudgeComeBack(facts);
            std::string text = core::ComeBackText(verdict);
            if (found != nullptr) {
                text += ": " + c.target.versionBefore.value_or("?") + " -> " + found->softVer;
            }
            Finish(c, core::ComeBackWord(verdict), text, verdict == core::ComeBack::kUpgraded);
        }
        searched_.clear();
    }

    void Finish(Camera& c, const std::string& word, const std::string& text, bool upgraded) {
        c.phase = Phase::kFinished;
        c.word = word;
        c.text = text;
        c.upgraded = upgraded;
        if (word != "failed" && word != "no_result") {
            Step(c, "end", text);
        }
        WriteReportLine(c);
    }

    void WriteReportLine(const Camera& c) {
        if (s_.reportPath.empty() && !s_.onCameraEnd) {
            return;
        }
        const std::time_t end = std::time(nullptr);
        JsonObject o;
        o.Text("serial", c.target.serial).Text("ip", c.target.ip);
        if (c.target.versionBefore) {
            o.Text("version_before", *c.target.versionBefore);
        } else {
            o.Null("version_before");
        }
        if (c.versionAfter) {
            o.Text("version_after", *c.versionAfter);
        } else {
            o.Null("version_after");
        }
        o.Text("outcome", c.word).Text("text", c.text);
        if (c.code) {
            o.Number("code", *c.code);
        } else {
            o.Null("code");
        }
        o.Number("attempts", c.attempts);
        o.Text("started", IsoTime(c.startedWall)).Text("ended", IsoTime(end));
        o.Number("seconds", static_cast<long long>(end - c.startedWall));
        if (s_.onCameraEnd) {
            s_.onCameraEnd(CampaignEnd{c.target.ip, c.target.serial, c.word, c.text, c.code,
                                       c.target.versionBefore, c.versionAfter, c.attempts});
        }
        if (s_.reportPath.empty()) {
            return;
        }
        // Appended and flushed line by line: a campaign cut short leaves
        // every camera that ended on record.
        const std::string why = core::AppendWholeLine(s_.reportPath, o.Str());
        if (!why.empty() && !reportFailed_) {
            reportFailed_ = true;
            std::fprintf(stderr, "qdxctl upgrade: cannot write the report: %s\n",
                         ForTerminal(why).c_str());
        }
    }

    // One step of a camera, printed once: a line of its own, or a JSON object.
    void Step(const Camera& c, const char* event, const std::string& text) {
        if (s_.output == CampaignOutput::kBars) {
            return;
        }
        if (s_.output == CampaignOutput::kLines) {
            Print(c.target.ip + " " + text);
            return;
        }
        JsonObject o;
        o.Text("event", event).Text("ip", c.target.ip).Number("row", c.row);
        if (std::strcmp(event, "result") == 0) {
            o.Text("result", text);
            if (c.code) {
                o.Number("code", *c.code);
            } else {
                o.Null("code");
            }
        } else if (std::strcmp(event, "end") == 0) {
            o.Text("outcome", c.word).Text("text", text);
            if (c.versionAfter) {
                o.Text("version", *c.versionAfter);
            }
        } else {
            o.Text("text", text);
        }
        Print(o.Str());
    }

    static void Print(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    std::string StatusText(const Camera& c) const {
        switch (c.phase) {
            case Phase::kQueued:
                return c.attempts == 0 ? "waiting" : "waiting to retry";
            case Phase::kConnecting:
                return "connecting";
            case Phase::kSending:
                return "send " + std::to_string(c.percent) + "%";
            case Phase::kFlashing:
                return "flash " + std::to_string(c.flash);
            case Phase::kComingBack:
                return std::string(core::kUpgradeDoneText) + " " +
                       std::to_string(c.code.value_or(0)) + ", restarting";
            case Phase::kFinished:
                return c.text;
        }
        return "";
    }

    // One bar a camera, drawn again in place.
    void Draw() {
        if (drawn_) {
            std::printf("\x1b[%zuA", cams_.size());
        }
        std::size_t ipWidth = 0;
        for (const Camera& c : cams_) {
            ipWidth = std::max(ipWidth, c.target.ip.size());
        }
        for (const Camera& c : cams_) {
            std::int32_t fill = c.phase == Phase::kFlashing ? c.flash : c.percent;
            const bool bad = c.phase == Phase::kFinished && !c.upgraded;
            if (c.phase == Phase::kFinished || c.phase == Phase::kComingBack) {
                fill = 100;
            }
            fill = std::clamp(fill, 0, 100);
            const int cells = fill * kBarWidth / 100;
            std::string bar(static_cast<std::size_t>(cells), bad ? 'x' : '#');
            bar.resize(kBarWidth, '.');
            std::printf("\x1b[2K%-*s [%s] %s\n", static_cast<int>(ipWidth), c.target.ip.c_str(),
                        bar.c_str(), ForTerminal(StatusText(c)).c_str());
        }
        std::fflush(stdout);
        drawn_ = true;
    }

    SearchContext* ctx_;
    const CampaignSettings& s_;
    std::vector<Camera> cams_;
    std::deque<std::size_t> queue_;
    std::vector<std::size_t> rowOwner_;  // row -> camera
    ReportQueue reports_;
    std::future<std::vector<HeardCamera>> search_;
    std::vector<std::size_t> searched_;  // the cameras the running search looks for
    bool drawn_ = false;
    bool reportFailed_ = false;
};

}  // namespace

CampaignSummary RunCampaign(SearchContext* context, const std::vector<CampaignCamera>& cameras,
                            const CampaignSettings& settings) {
    Campaign campaign(context, cameras, settings);
    return campaign.Run();
}

bool UpgradedBefore::Has(const CampaignCamera& cam) const {
    return cam.serial.empty() ? ips.count(cam.ip) != 0 : serials.count(cam.serial) != 0;
}

std::optional<std::string> JsonTextMember(const std::string& line, const std::string& key) {
    const std::string quoted = "\"" + key + "\":";
    std::size_t at = 0;
    // A key is found where it stands as a key: after '{' or ','.
    for (;;) {
        at = line.find(quoted, at);
        if (at == std::string::npos) {
            return std::nullopt;
        }
        if (at > 0 && (line[at - 1] == '{' || line[at - 1] == ',')) {
            break;
        }
        at += quoted.size();
    }
    std::size_t i = at + quoted.size();
    if (i >= line.size() || line[i] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (++i; i < line.size(); ++i) {
        const char ch = line[i];
        if (ch == '"') {
            return out;
        }
        if (ch != '\\') {
            out += ch;
            continue;
        }
        if (++i >= line.size()) {
            return std::nullopt;
        }
        switch (line[i]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (i + 4 >= line.size()) {
                    return std::nullopt;
                }
                const unsigned long cp = std::strtoul(line.substr(i + 1, 4).c_str(), nullptr, 16);
                i += 4;
                // Only what JsonString escapes this way: control characters.
                out += static_cast<char>(cp < 0x80 ? cp : '?');
                break;
            }
            default:
                out += line[i];
        }
    }
    return std::nullopt;
}

bool ReadReportFile(const std::string& path, UpgradedBefore* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (errno == ENOENT) {
            return true;
        }
        *error = std::strerror(errno);
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        if (JsonTextMember(line, "outcome") != std::optional<std::string>("upgraded")) {
            continue;
        }
        const std::string serial = JsonTextMember(line, "serial").value_or("");
        if (!serial.empty()) {
            out->serials.insert(serial);
        } else if (auto ip = JsonTextMember(line, "ip")) {
            out->ips.insert(*ip);
        }
    }
    return true;
}

}  // namespace qdx::cli
