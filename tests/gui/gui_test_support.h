// What every GUI test shares: a main() that refuses to run outside a private
// network namespace, the library's clock sped up, ticks delivered by hand, a
// wait for the library's search worker to finish, and the readers and
// feeders of the main window's list.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "context.h"
#include "seams.h"
#include "shot_support.h"
#include "sim/fleet.h"
#include "sim/netns_guard.h"
#include "ui/main_dlg.h"
#include "ui/window_timers.h"

// Qt's bound on a QTRY_ wait (5 s) is short for the sanitized build on a loaded
// machine; a wait whose condition holds returns as soon as it does.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, 30000)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 30000)

namespace qdx::test {

// The library's clock runs this many times faster than real time, so a search
// ends after a tenth of its 5 to 6 seconds.
inline std::atomic<std::int64_t> g_clockSpeed{10};

inline std::int32_t FastClock() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<std::int32_t>(ms * g_clockSpeed.load() / 1000);
}

// Timers tick only when a test says so; the library's clock runs fast.
inline void UseTestTime() {
    ui::WindowTimers::SetPeriodDivisor(0);
    seams::SetClock(&FastClock);
}

// One tick of a running timer of the window, as the framework would deliver it.
inline bool Tick(ui::CMainDlg& dlg, int id) {
    if (!dlg.IsTimerRunning(id)) {
        return false;
    }
    dlg.OnTimer(id);
    return true;
}

// Waits (running the event loop) until the search worker of ctx has finished.
inline bool WaitSearchIdle(const ContextPtr& ctx, int timeoutMs = 20000) {
    if (!ctx) {
        return true;
    }
    return QTest::qWaitFor([&] { return ctx->multicastBusy.load() == 0; }, timeoutMs);
}

// Waits until the fleet has sent more than `before` replies, for at most 30 s.
// Called from the library's reply-wait hook as a wait begins: the library's
// waits run short in these tests, and on a loaded machine the fleet's threads
// may answer after such a wait has ended, so that an outcome the test expects
// to be a success would come out as a failure. Once the answer is in the
// socket, the outcome no longer depends on how long the wait lasts.
inline bool WaitForFleetReply(const sim::Fleet& fleet, std::uint64_t before) {
    return fleet.WaitFor([&] { return fleet.TotalRepliesSent() > before; },
                         std::chrono::seconds(30));
}

// Has every reply wait of the commands that begins from now on (its first
// attempt) wait for a reply the fleet sends after this call. Replaces any
// other hook; the test's cleanup() removes it.
inline void BeginReplyWaitsOnceAnswered(const sim::Fleet& fleet) {
    const std::uint64_t before = fleet.TotalRepliesSent();
    seams::SetReplyWaitHook(
        [&fleet, before](seams::ReplyWait, int attempt, seams::WaitPoint point) {
            if (attempt == 0 && point == seams::WaitPoint::kBegin) {
                WaitForFleetReply(fleet, before);
            }
        });
}

// Holds on to a window's library context and, when it goes out of scope (after
// the window, so after Cleanup), waits for the search worker to leave: the next
// test's search can then bind the search port.
class SearchWorkerGuard {
  public:
    void Watch(const ui::CMainDlg& dlg) { ctx_ = LookupContext(dlg.Context()); }
    const ContextPtr& Context() const { return ctx_; }
    ~SearchWorkerGuard() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ctx_ && ctx_->multicastBusy.load() != 0 &&
               std::chrono::steady_clock::now() < until) {
            QTest::qWait(5);
        }
    }

  private:
    ContextPtr ctx_;
};

// Runs check once a modal window other than `under` is up (a dialog's exec()
// in progress), then closes that window.
inline void WhenModalOpens(QWidget* under, std::function<void(QWidget*)> check) {
    auto* timer = new QTimer(under);  // owned by `under`
    QObject::connect(timer, &QTimer::timeout, under, [timer, under, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != under) {
            timer->stop();
            check(modal);
            if (modal->isVisible()) {
                modal->close();
            }
            timer->deleteLater();
        }
    });
    timer->start(5);
}

inline std::string Text(const ui::CMainDlg& dlg, std::size_t row, int column) {
    return dlg.Rows()[row].texts[static_cast<std::size_t>(column)];
}

// A control by its id, which is its object name in decimal.
template <typename W>
W* Find(const QWidget& parent, int id) {
    return parent.findChild<W*>(QString::number(id));
}

// Runs act on the first modal window of type W that opens while run() runs.
template <typename W>
void OnModal(const std::function<void(W&)>& act, const std::function<void()>& run) {
    QTimer poll;
    W* done = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = dynamic_cast<W*>(QApplication::activeModalWidget());
        if (w != nullptr && w != done && w->isVisible()) {
            done = w;
            act(*w);
        }
    });
    poll.start(5);
    run();
}

// The fleet's first n cameras reported, and the wait until they are listed.
inline bool ListCameras(ui::CMainDlg& dlg, const sim::Fleet& fleet, std::size_t n,
                        int timeoutMs = 30000) {
    for (std::size_t i = 0; i < n; ++i) {
        List(dlg, fleet.Record(i));
    }
    return QTest::qWaitFor([&] { return dlg.Rows().size() == n; }, timeoutMs);
}

}  // namespace qdx::test

// main() of a GUI test: the namespace check comes before anything can send.
#define QDX_GUI_TEST_MAIN(TestClass)          \
    int main(int argc, char** argv) {         \
        qdx::test::RequirePrivateNetwork();   \
        QApplication app(argc, argv);         \
        qdx::test::UseTestTime();             \
        TestClass tc;                         \
        return QTest::qExec(&tc, argc, argv); \
    }
