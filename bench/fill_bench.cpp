// Orvelle's list filling up, watched from outside the intake: the real main
// window (offscreen) searches, and N simulated cameras answer each of the ten
// requests, paced at the rate of a 1 Gbit/s link (about 257 000 replies of
// 420 bytes a second). A probe thread posts an event to the window's thread
// every 2 ms, stamped with the moment it was posted; the latency until the
// window's event loop handles it is how long the window did not answer.
// Figures, each the median of RUNS runs (min and max beside it):
//   - the time from the burst's last datagram to the last camera's row, against
//     the time from the same moment to the library reporting its last new
//     camera (the same burst, a bare callback, nothing listed);
//   - the event loop's longest stall meanwhile, against the same probe in the
//     baseline run's idle loop.
//   tests/netns_run.sh fill_bench [--runs R] [CAMERAS...]   (default 10000 50000)
// Everything runs on loopback inside the namespace: one sender thread answers
// the search from 127.0.0.1, as a fleet behind one card would.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "bench_args.h"
#include "bench_report.h"
#include "fleet_support.h"
#include "qdxnet.h"
#include "sim/netns_guard.h"
#include "ui/main_dlg.h"
#include "ui/window_timers.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using Clock = std::chrono::steady_clock;
using qdx::bench::Format;

constexpr double kLineRate = 257000.0;  // replies a second on 1 Gbit/s
constexpr std::size_t kReply = qdx::wire::kMcSearchReplySize;
constexpr auto kProbePeriod = std::chrono::milliseconds(2);
// How long after the burst the list may take before the run counts as failed.
constexpr auto kFillLimit = std::chrono::seconds(120);

double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The cameras' side: waits for a search's first request on the group, then
// sends every camera's reply to each of the ten requests, request by request.
class Burst {
  public:
    explicit Burst(std::size_t cameras) : replies_(cameras * kReply) {
        for (std::size_t k = 0; k < cameras; ++k) {
            std::uint8_t* r = replies_.data() + k * kReply;
            qdx::wire::EncodeHeader(r, MSG_MC_SEARCH_REPLY, 0, 404);
            DeviceInfo info{};
            qdx::wire::PutSlotText(info.NetIpAddr, qdx::bench::HarnessFleet::CameraIp(k));
            qdx::wire::PutSlotText(info.NetGateway, "198.18.0.1");
            qdx::wire::PutSlotText(info.NetMacAddr, "02:58:3A:12:01:01");
            qdx::wire::PutSlotText(info.strSerialNo, "QF" + std::to_string(10000000 + k));
            std::memcpy(r + qdx::wire::kHeaderSize, &info, sizeof info);
        }
        fd_ = qdx::bench::OpenCameraPort("cannot bind the cameras' port");
    }
    ~Burst() { ::close(fd_); }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;

    std::size_t Cameras() const { return replies_.size() / kReply; }

    // Answers the next search, paced; gives the moments its first request came
    // and its last datagram went.
    std::pair<Clock::time_point, Clock::time_point> AnswerNext() {
        const sockaddr_in from = qdx::bench::ReceiveSearchRequest(fd_);
        const Clock::time_point asked = Clock::now();
        qdx::bench::DrainSocket(fd_);
        qdx::bench::SendReplies(fd_, from, replies_, kReply, Cameras() * 10, kLineRate);
        return {asked, Clock::now()};
    }

  private:
    std::vector<std::uint8_t> replies_;
    int fd_ = -1;
};

// An event stamped when it was posted, from the probe thread.
class ProbeEvent : public QEvent {
  public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    ProbeEvent() : QEvent(Kind()), posted(Clock::now()) {}
    Clock::time_point posted;
};

// Lives on the window's thread; keeps the longest wait of a probe event.
class ProbeSink : public QObject {
  public:
    double LongestMs() const { return longestMs_; }
    std::size_t Handled() const { return handled_; }

  protected:
    bool event(QEvent* e) override {
        if (e->type() != ProbeEvent::Kind()) {
            return QObject::event(e);
        }
        longestMs_ =
            std::max(longestMs_, MsBetween(static_cast<ProbeEvent*>(e)->posted, Clock::now()));
        ++handled_;
        return true;
    }

  private:
    double longestMs_ = 0;
    std::size_t handled_ = 0;
};

// Posts probe events to sink until stopped.
class Prober {
  public:
    explicit Prober(ProbeSink& sink)
        : thread_([this, &sink] {
              while (!stop_.load()) {
                  QCoreApplication::postEvent(&sink, new ProbeEvent);
                  std::this_thread::sleep_for(kProbePeriod);
              }
          }) {}
    ~Prober() {
        stop_ = true;
        thread_.join();
    }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Run {
    double afterBurstMs = 0;    // burst end to the last camera listed (or heard)
    double afterRequestMs = 0;  // the search's first request to the same moment
    double stallMs = 0;         // the event loop's longest wait
    std::size_t listed = 0;
};

// Runs the window's event loop until done() holds or the limit has passed.
// It sleeps while nothing waits, as a program's loop does; the probes wake it
// at least every 2 ms to look at done().
void LoopUntil(const std::function<bool()>& done) {
    const auto until = Clock::now() + kFillLimit;
    while (!done() && Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

Run WindowRun(Burst& burst) {
    qdx::ui::CMainDlg dlg;
    dlg.show();
    QCoreApplication::processEvents();
    const std::size_t want = burst.Cameras();
    Clock::time_point lastRow{};
    QObject::connect(&dlg.Model(), &QAbstractItemModel::rowsInserted, &dlg, [&] {
        if (dlg.Rows().size() == want) {
            lastRow = Clock::now();
        }
    });
    Clock::time_point asked{}, burstEnd{};
    std::atomic<bool> sent{false};
    std::thread answer([&] {
        std::tie(asked, burstEnd) = burst.AnswerNext();
        sent = true;
    });
    ProbeSink sink;
    Run run;
    {
        Prober prober(sink);
        dlg.OnSearch();
        dlg.OnTimer(qdx::ui::TIMER_SEARCH);  // the first tick sends the search
        LoopUntil([&] { return sent.load() && dlg.Rows().size() == want; });
        answer.join();
        // The probes posted meanwhile.
        QCoreApplication::processEvents();
    }
    if (!qdx::bench::WaitSearchEnd(dlg.Context(), std::chrono::seconds(60))) {
        qdx::bench::Fail("the window's search did not end within 60 s");
    }
    run.listed = dlg.Rows().size();
    run.afterBurstMs = run.listed == want ? MsBetween(burstEnd, lastRow) : 1e9;
    run.afterRequestMs = run.listed == want ? MsBetween(asked, lastRow) : 1e9;
    run.stallMs = sink.LongestMs();
    return run;
}

// The library alone: the same burst into a callback that keeps the moment it
// first heard each camera; the window's thread idles in its event loop.
struct Heard {
    std::mutex mutex;
    std::unordered_set<std::string> serials;
    Clock::time_point lastNew{};
    static void QDX_CALL Callback(std::int32_t code, void* data, void* user) {
        if (code != MSG_MC_SEARCH_REPLY || data == nullptr) {
            return;
        }
        auto* self = static_cast<Heard*>(user);
        std::string serial(qdx::wire::SlotText(static_cast<const DeviceInfo*>(data)->strSerialNo));
        std::lock_guard lock(self->mutex);
        if (self->serials.insert(std::move(serial)).second) {
            self->lastNew = Clock::now();
        }
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return serials.size();
    }
};

Run BaselineRun(Burst& burst) {
    Heard heard;
    SearchContext* handle = nullptr;
    if (QdxDeviceCamSearchStartup(&Heard::Callback, &heard, &handle) != 0) {
        qdx::bench::Fail("Startup failed");
    }
    Clock::time_point asked{}, burstEnd{};
    std::atomic<bool> sent{false};
    std::thread answer([&] {
        std::tie(asked, burstEnd) = burst.AnswerNext();
        sent = true;
    });
    ProbeSink sink;
    Run run;
    {
        Prober prober(sink);
        QdxDeviceCamSearchMulticast(handle);
        LoopUntil([&] { return sent.load() && heard.Count() == burst.Cameras(); });
        answer.join();
        QCoreApplication::processEvents();
    }
    if (!qdx::bench::WaitSearchEnd(handle, std::chrono::seconds(60))) {
        qdx::bench::Fail("the search did not end within 60 s");
    }
    QdxDeviceCamSearchCleanup(handle);
    run.listed = heard.Count();
    std::lock_guard lock(heard.mutex);
    const bool all = run.listed == burst.Cameras();
    run.afterBurstMs = all ? MsBetween(burstEnd, heard.lastNew) : 1e9;
    run.afterRequestMs = all ? MsBetween(asked, heard.lastNew) : 1e9;
    run.stallMs = sink.LongestMs();
    return run;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

std::string SpreadText(const Spread& s) {
    return Format(s.min) + " / " + Format(s.median) + " / " + Format(s.max);
}

void Measure(std::size_t cameras, int runs) {
    Burst burst(cameras);
    std::vector<double> fill, stall, baseFill, baseStall, sinceRequest;
    std::size_t fewest = cameras;
    for (int r = 0; r < runs; ++r) {
        const Run w = WindowRun(burst);
        const Run b = BaselineRun(burst);
        fewest = std::min(fewest, w.listed);
        fill.push_back(w.afterBurstMs);
        sinceRequest.push_back(w.afterRequestMs);
        stall.push_back(w.stallMs);
        baseFill.push_back(b.afterBurstMs);
        baseStall.push_back(b.stallMs);
    }
    const Spread f = SpreadOf(fill), s = SpreadOf(stall);
    const Spread bf = SpreadOf(baseFill), bs = SpreadOf(baseStall);
    const Spread asked = SpreadOf(sinceRequest);
    const std::string what = "Orvelle's fill, " + Format(static_cast<double>(cameras)) +
                             " cameras x 10, paced at 1 Gbit/s";
    const std::vector<std::pair<std::string, double>> extra{
        {"cameras", static_cast<double>(cameras)},
        {"fewest_listed", static_cast<double>(fewest)},
        {"fill_min_ms", f.min},
        {"fill_max_ms", f.max},
        {"stall_min_ms", s.min},
        {"stall_max_ms", s.max},
        {"runs", runs}};

    qdx::bench::Figure last;
    last.name = what + ": burst end to last row listed";
    last.value = f.median;
    last.unit = "ms";
    last.baseline = bf.median;
    last.baselineUnit = "ms";
    last.baselineWhat = "the library's last new camera, bare callback";
    last.goal = "<= 200 ms, every camera";
    last.met = f.max <= 200 && fewest == cameras;
    last.note = "median of " + std::to_string(runs) + "; min / median / max " + SpreadText(f) +
                " ms (baseline " + SpreadText(bf) + "); a negative time: listed before the end; " +
                "the first request to the last row " + SpreadText(asked) + " ms";
    last.extra = extra;
    qdx::bench::Report(last);

    qdx::bench::Figure frozen;
    frozen.name = what + ": the window's longest stall";
    frozen.value = s.median;
    frozen.unit = "ms";
    frozen.baseline = bs.median;
    frozen.baselineUnit = "ms";
    frozen.baselineWhat = "the same probe, idle event loop";
    frozen.goal = "<= 250 ms";
    frozen.met = s.max <= 250;
    frozen.note = "a probe event posted every 2 ms, its wait until handled; min / median / max " +
                  SpreadText(s) + " ms (baseline " + SpreadText(bs) + ")";
    frozen.extra = extra;
    qdx::bench::Report(frozen);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::size_t> sizes{10000, 50000};
    int runs = 3;
    CLI::App cli("Orvelle's list filled by a paced burst, watched from outside.", "fill_bench");
    cli.add_option("--runs", runs, "runs per size; the median is the figure")
        ->check(CLI::Range(1, 20))
        ->capture_default_str();
    cli.add_option("CAMERAS", sizes, "burst sizes, one measurement each")
        ->check(CLI::Range(std::size_t{1}, std::size_t{60000}))
        ->capture_default_str();
    qdx::bench::ParseArguments(cli, argc, argv);
    qdx::test::RequirePrivateNetwork();
    // The window's timers tick only when this program says so.
    qdx::ui::WindowTimers::SetPeriodDivisor(0);
    for (const std::size_t n : sizes) {
        Measure(n, runs);
    }
    return 0;
}
