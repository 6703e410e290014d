#include "upgrade_campaign.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <utility>

#include "campaign_words.h"
#include "core/progress_cell.h"
#include "core/upgrade_targets.h"
#include "heard_index.h"
#include "json_line.h"
#include "library_events.h"
#include "terminal_text.h"

namespace qdx::cli {

namespace {

using Clock = CampaignClock;
using std::chrono::milliseconds;

constexpr auto kRedrawInterval = milliseconds(100);
constexpr int kBarWidth = 30;

// An upgrade context raises no events; the library wants a callback all the same.
void QDX_CALL NoEvents(std::int32_t, void*, void*) {}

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
    // The library context of the attempt under way: its own, so that ending
    // this camera's transfer (CleanGradeRes) ends no other camera's.
    SearchContext* ctx = nullptr;
    std::int32_t row = -1;  // of the current attempt; reports of earlier ones are stale
    std::int32_t percent = 0;
    std::int32_t flash = 0;
    bool sentAll = false;
    std::optional<std::int32_t> code;  // of the last final report
    Said lastResult{""};               // the text of the last failed attempt
    Clock::time_point deadline{};      // of the current attempt's wait
    Clock::time_point nextSearch{};    // coming back: not searched for before
    Clock::time_point backDeadline{};  // coming back: given up after
    std::time_t startedWall = 0;
    Clock::time_point started{};
    // The end.
    std::string word;  // for the report file
    Said text{""};     // for the operator; its script form for the report
    bool upgraded = false;
    std::optional<std::string> versionAfter;
};

bool IsActive(Phase p) {
    return p == Phase::kConnecting || p == Phase::kSending || p == Phase::kFlashing;
}

class Campaign {
  public:
    Campaign(const std::vector<CampaignCamera>& targets, const CampaignSettings& s)
        : s_(s), report_(s.reportPath, s.package) {
        const Clock::time_point now = Clock::now();
        const std::time_t wallNow = std::time(nullptr);
        for (const CampaignCamera& t : targets) {
            Camera c;
            c.target = t;
            c.attempts = t.attemptsBefore;
            if (t.flashedAt) {
                // Flashed in an earlier run: the restart wait counts from then.
                const auto since =
                    std::chrono::seconds(std::max<std::time_t>(0, wallNow - *t.flashedAt));
                const auto left = std::chrono::duration_cast<milliseconds>(s_.restartWait - since);
                c.phase = Phase::kComingBack;
                c.nextSearch = now + std::max(milliseconds(0), left);
                c.backDeadline =
                    c.nextSearch + std::max(milliseconds(0), s_.backWithin - s_.restartWait);
                c.startedWall = *t.flashedAt;
            }
            cams_.push_back(std::move(c));
        }
        for (std::size_t i = 0; i < cams_.size(); ++i) {
            if (cams_[i].phase == Phase::kQueued) {
                queue_.push_back(i);
            }
        }
    }

    CampaignSummary Run() {
        if (s_.output == CampaignOutput::kBars) {
            Draw();
        }
        while (!AllFinished()) {
            if (s_.stopRequested && s_.stopRequested()) {
                Stop();
                break;
            }
            StartQueued();
            const Clock::time_point until =
                std::min(NextDeadline(), Clock::now() + kRedrawInterval);
            for (const core::UpgradeReport& r : reports_.WaitAndTake(until)) {
                Apply(r);
            }
            CheckDeadlines();
            CheckComingBack();
            if (s_.output == CampaignOutput::kBars) {
                Draw();
            }
        }
        for (Camera& c : cams_) {
            EndAttempt(c);
        }
        if (search_.valid()) {
            search_.wait();
        }
        if (s_.output == CampaignOutput::kBars) {
            Draw();
        }
        CampaignSummary sum;
        sum.total = static_cast<int>(cams_.size());
        sum.interrupted = stopped_;
        for (const Camera& c : cams_) {
            if (c.upgraded) {
                ++sum.upgraded;
                continue;
            }
            const std::string word = c.phase == Phase::kComingBack ? "flashed" : c.word;
            const Said text =
                c.phase == Phase::kComingBack ? Done(c.code.value_or(UPG_STATUS_OK)) : c.text;
            sum.notUpgraded.push_back(NotUpgraded{c.target.ip, c.target.serial, word, text, c.code,
                                                  OutcomeWords(word, c.code)});
        }
        return sum;
    }

  private:
    bool AllFinished() const {
        return std::all_of(cams_.begin(), cams_.end(),
                           [](const Camera& c) { return c.phase == Phase::kFinished; });
    }

    std::size_t OpenCount() const {
        return static_cast<std::size_t>(std::count_if(
            cams_.begin(), cams_.end(), [](const Camera& c) { return c.ctx != nullptr; }));
    }

    void StartQueued() {
        const std::size_t limit = s_.parallel == 0 ? cams_.size() : s_.parallel;
        // Counted once: each start opens at most the one context it counts.
        std::size_t open = OpenCount();
        while (!queue_.empty() && open < limit) {
            const std::size_t i = queue_.front();
            queue_.pop_front();
            Start(i);
            open += cams_[i].ctx != nullptr ? 1 : 0;
        }
    }

    // A step of the camera on record: for the journal (through onRecord)
    // always, and in the report file where a resumed run must know of it.
    void Record(const Camera& c, const std::string& outcome, const std::string& text,
                std::optional<std::string> versionAfter = std::nullopt, bool toReport = false) {
        const CampaignRecord r{c.target.ip,
                               c.target.serial,
                               outcome,
                               text,
                               c.code,
                               c.target.versionBefore,
                               std::move(versionAfter),
                               c.attempts,
                               c.sentAll};
        if (s_.onRecord) {
            s_.onRecord(r);
        }
        if (toReport) {
            report_.Append(r, c.startedWall != 0 ? c.startedWall : std::time(nullptr));
        }
    }

    void Start(std::size_t i) {
        Camera& c = cams_[i];
        c.phase = Phase::kConnecting;
        c.percent = 0;
        c.flash = 0;
        c.sentAll = false;
        c.code.reset();
        c.row = static_cast<std::int32_t>(rowOwner_.size());
        rowOwner_.push_back(i);
        ++c.attempts;
        c.started = Clock::now();
        c.deadline = c.started + s_.resultTimeout;
        if (c.startedWall == 0) {
            c.startedWall = std::time(nullptr);
        }
        // Written ahead: a run cut short from here on leaves the camera on
        // record as sent.
        Record(c, "sent", "attempt " + std::to_string(c.attempts));
        SearchContext* ctx = nullptr;
        if (QdxDeviceCamSearchStartup(&NoEvents, nullptr, &ctx) != QDX_OK || ctx == nullptr) {
            c.phase = Phase::kQueued;  // Failed() needs an attempt under way
            c.code.reset();
            Failed(c, Stable(Msg::kUpFailedNoLibrary, core::kUpgradeFailedText,
                             " (the library could not start)"));
            return;
        }
        c.ctx = ctx;
        // One request per attempt: the library copies the list at the call.
        UpgradeTarget target{};
        std::snprintf(target.ipAddress, sizeof target.ipAddress, "%s", c.target.ip.c_str());
        target.rowIndex = c.row;
        UpgradeTarget* items[] = {&target};
        const UpgradeTargetList list{items, 1};
        QdxDeviceCamSearchUpgrade(ctx, s_.sendPath.c_str(), &list, &UpgradeReportQueue::Callback,
                                  &reports_);
    }

    // Ends the attempt's connection and every thread of it: when this returns
    // the camera has no transfer of ours open, and no report of it comes.
    static void EndAttempt(Camera& c) {
        if (c.ctx == nullptr) {
            return;
        }
        QdxDeviceCamSearchCleanGradeRes(c.ctx);
        QdxDeviceCamSearchCleanup(c.ctx);
        c.ctx = nullptr;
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

    void Apply(const core::UpgradeReport& r) {
        if (r.rowIndex < 0 || static_cast<std::size_t>(r.rowIndex) >= rowOwner_.size()) {
            return;
        }
        Camera& c = cams_[rowOwner_[static_cast<std::size_t>(r.rowIndex)]];
        if (c.row != r.rowIndex || !IsActive(c.phase)) {
            return;  // an earlier attempt's, or the camera has its result
        }
        if (r.value == UPG_DONE) {
            c.code = r.code;
            const Said text = Done(r.code);
            // On record before it is said and before the restart wait: a run
            // cut short from here on is resumed by a search, not by a second
            // transfer.
            Record(c, "flashed", text.en, std::nullopt, true);
            Step(c, "result", text);
            EndAttempt(c);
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
            Step(c, "warning", Say(Msg::kUpStillWaiting));
            return;
        }
        if (r.value == UPG_FAILED) {
            EndAttempt(c);
            c.code = r.code;
            Failed(c, Stable(Msg::kUpFailed, core::kUpgradeFailedText, " " + std::to_string(r.code),
                             {std::to_string(r.code)}));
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
                    Step(c, "connected", Say(Msg::kUpConnected));
                }
                if (c.sentAll) {
                    Step(c, "sent", Say(Msg::kUpSent));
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
            Step(c, "flashing", Say(Msg::kUpFlashing));
        }
    }

    // An attempt that failed (its connection already ended): another one, or
    // the end.
    void Failed(Camera& c, const Said& text) {
        c.lastResult = text;
        if (c.attempts - c.target.attemptsBefore <= s_.retries) {
            Record(c, c.code ? "failed" : "no_result", text.en);
            Step(c, "result", text);
            Step(c, "retry",
                 Say(Msg::kUpRetry, {std::to_string(c.attempts - c.target.attemptsBefore),
                                     std::to_string(s_.retries)}));
            c.phase = Phase::kQueued;
            queue_.push_back(static_cast<std::size_t>(&c - cams_.data()));
            return;
        }
        // On record before it is said.
        Finish(c, c.code ? "failed" : "no_result", text, false);
        Step(c, "result", text);
    }

    void CheckDeadlines() {
        const Clock::time_point now = Clock::now();
        for (Camera& c : cams_) {
            if (IsActive(c.phase) && now >= c.deadline) {
                // The library would hold a silent connection open for good:
                // it is ended before anything else goes to this camera.
                EndAttempt(c);
                c.code.reset();
                Failed(c, Stable(Msg::kUpFailedNoResult, core::kUpgradeFailedText, " no result"));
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
        const HeardIndex index(heard);
        for (std::size_t i : searched_) {
            Camera& c = cams_[i];
            if (c.phase != Phase::kComingBack) {
                continue;
            }
            // By serial it may have come back elsewhere; sent by address
            // alone, a camera that still answers there is the one we sent to,
            // but where several answer there none of them is proved to be the
            // one that took the package.
            const HeardIndex::Hits hits =
                c.target.serial.empty() ? index.ByIp(c.target.ip) : index.BySerial(c.target.serial);
            const HeardCamera* found = hits.first;
            const std::size_t atAddress = hits.count;
            if (found == nullptr && now < c.backDeadline) {
                c.nextSearch = now;  // the next search looks again
                continue;
            }
            if (c.target.serial.empty() && atAddress > 1) {
                Finish(c, core::ComeBackWord(core::ComeBack::kUnknownBefore),
                       Say(Msg::kUpSharedAddress, {std::to_string(atAddress)}), false);
                continue;
            }
            if (found != nullptr && c.target.serial.empty()) {
                c.target.serial = found->serial;  // known now: on record from here on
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
            if (c.target.sendIfUnchanged && verdict == core::ComeBack::kSameVersion) {
                // Back with its old firmware: the earlier transfer did not
                // take, and nothing of it is open any more.
                c.target.sendIfUnchanged = false;
                c.versionAfter.reset();
                Step(c, "back", Say(Msg::kUpBackSending));
                c.phase = Phase::kQueued;
                queue_.push_back(i);
                continue;
            }
            Said text = ComeBackSaid(verdict);
            if (found != nullptr) {
                text = Say(Msg::kUpVersions,
                           {text, c.target.versionBefore.value_or("?"), found->softVer});
            }
            Finish(c, core::ComeBackWord(verdict), text, verdict == core::ComeBack::kUpgraded);
        }
        searched_.clear();
    }

    // A signal: nothing more is started, the transfers under way are ended,
    // and each camera's state is written as it is known.
    void Stop() {
        stopped_ = true;
        for (Camera& c : cams_) {
            if (IsActive(c.phase)) {
                const Phase was = c.phase;
                EndAttempt(c);
                c.code.reset();
                const Said text =
                    was == Phase::kConnecting ? Say(Msg::kUpInterruptedConnecting)
                    : c.sentAll               ? Say(Msg::kUpInterruptedFlash)
                                : Say(Msg::kUpInterruptedSending, {std::to_string(c.percent)});
                Finish(c, "interrupted", text, false);
            } else if (c.phase == Phase::kQueued) {
                if (c.attempts > c.target.attemptsBefore) {
                    // Its earlier attempt's failure is what is known.
                    Finish(c, c.code ? "failed" : "no_result", c.lastResult, false);
                } else {
                    c.phase = Phase::kFinished;
                    c.word = "not_started";
                    c.text = Say(Msg::kUpNotStarted);
                    Step(c, "end", c.text);
                }
            } else if (c.phase == Phase::kComingBack) {
                // Its "flashed" line stands; a resumed run judges it.
                Step(c, "end", Say(Msg::kUpNotJudged));
            }
        }
    }

    void Finish(Camera& c, const std::string& word, const Said& text, bool upgraded) {
        c.phase = Phase::kFinished;
        c.word = word;
        c.text = text;
        c.upgraded = upgraded;
        // Written before it is said: what stdout claims is on record.
        Record(c, word, text.en, c.versionAfter, true);
        if (word != "failed" && word != "no_result") {
            Step(c, "end", text);
        }
    }

    // One step of a camera, printed once: a line of its own, or a JSON object.
    void Step(const Camera& c, const char* event, const Said& said) {
        if (s_.output == CampaignOutput::kBars) {
            return;
        }
        if (s_.output == CampaignOutput::kLines) {
            // Versions are the cameras' own texts: shown harmless.
            Print(ForTerminal(c.target.ip) + " " + ForTerminal(said.shown));
            return;
        }
        const std::string& text = said.en;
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
            o.Text("outcome", c.phase == Phase::kComingBack ? "flashed" : c.word)
                .Text("text", text);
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
                return Tr(c.attempts == 0 ? Msg::kUpWaiting : Msg::kUpWaitingRetry);
            case Phase::kConnecting:
                return Tr(Msg::kUpConnecting);
            case Phase::kSending:
                return Tr(Msg::kUpSend, {std::to_string(c.percent)});
            case Phase::kFlashing:
                return Tr(Msg::kUpFlash, {std::to_string(c.flash)});
            case Phase::kComingBack:
                return Tr(Msg::kUpRestarting, {std::to_string(c.code.value_or(UPG_STATUS_OK))});
            case Phase::kFinished:
                return c.text.shown;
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
            std::printf("\x1b[2K%-*s [%s] %s\n", static_cast<int>(ipWidth),
                        ForTerminal(c.target.ip).c_str(), bar.c_str(),
                        ForTerminal(StatusText(c)).c_str());
        }
        std::fflush(stdout);
        drawn_ = true;
    }

    const CampaignSettings& s_;
    std::vector<Camera> cams_;
    std::deque<std::size_t> queue_;
    std::vector<std::size_t> rowOwner_;  // row -> camera
    // Declared after nothing that a report could reach: every context is
    // cleaned up before Run returns, so no report comes after.
    UpgradeReportQueue reports_;
    ReportFile report_;
    std::future<std::vector<HeardCamera>> search_;
    std::vector<std::size_t> searched_;  // the cameras the running search looks for
    bool drawn_ = false;
    bool stopped_ = false;
};

}  // namespace

CampaignSummary RunCampaign(const std::vector<CampaignCamera>& cameras,
                            const CampaignSettings& settings) {
    Campaign campaign(cameras, settings);
    return campaign.Run();
}

}  // namespace qdx::cli
