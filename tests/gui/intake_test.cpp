// The window's intake of a burst of search replies: one post wakes it for the
// whole burst; it takes one slice of the queue at a time and lets what else
// waits (input, paints, timers) run before the next; each slice's rows come in
// one insertion with one status update; the list ends with every camera once,
// with its first reply's data.
#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "model/result_queue.h"
#include "samples.h"
#include "ui/camera_link.h"
#include "ui/main_dlg.h"
#include "wire/device_info.h"

using qdx::test::List;
using qdx::test::SampleRecord;
using qdx::ui::CameraLink;
using qdx::ui::CMainDlg;
namespace core = qdx::core;
namespace model = qdx::model;

namespace {

// Counts the queued calls delivered to an object.
class CallCounter : public QObject {
  public:
    int calls = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) {
            ++calls;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Stands for input queued to the window: notes how many rows were listed
// when it was handled.
class InputProbe : public QObject {
  public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    explicit InputProbe(const CMainDlg& dlg) : dlg_(dlg) {}
    std::vector<std::size_t> rowsWhenHandled;

  protected:
    bool event(QEvent* e) override {
        if (e->type() != Kind()) {
            return QObject::event(e);
        }
        rowsWhenHandled.push_back(dlg_.Rows().size());
        return true;
    }

  private:
    const CMainDlg& dlg_;
};

DeviceInfo Camera(std::size_t k, const char* name) {
    const std::string ip =
        "198.18." + std::to_string(k / 250 + 1) + "." + std::to_string(k % 250 + 1);
    const std::string serial = "QI" + std::to_string(1000000 + k);
    return SampleRecord({.ip = ip, .serial = serial, .name = name});
}

}  // namespace

class IntakeTest : public QObject {
    Q_OBJECT

  private slots:
    void ABurstIsListedASliceAtATimeWithInputBetween() {
        constexpr std::size_t kSlice = model::kIntakeSlice;
        constexpr std::size_t kCameras = 2 * kSlice + kSlice / 2;
        CMainDlg dlg;
        CallCounter counter;
        dlg.Link().installEventFilter(&counter);
        InputProbe probe(dlg);
        QSignalSpy inserted(&dlg.Model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy listed(&dlg.Link(), &CameraLink::SearchRepliesListed);

        // Every camera answers twice, all of it queued before the window runs.
        for (const char* round : {"first", "again"}) {
            for (std::size_t k = 0; k < kCameras; ++k) {
                List(dlg, Camera(k, round));
            }
        }
        QCOMPARE(dlg.QueuedReplies(), 2 * kCameras);

        // Each pass of the event loop: the input queued before it is handled,
        // and one slice at most is taken.
        const std::size_t passes = (2 * kCameras + kSlice - 1) / kSlice;
        std::vector<std::size_t> rowsAfter;
        for (std::size_t pass = 0; pass < passes; ++pass) {
            QCoreApplication::postEvent(&probe, new QEvent(InputProbe::Kind()));
            QCoreApplication::sendPostedEvents();
            rowsAfter.push_back(dlg.Rows().size());
            QCOMPARE(dlg.QueuedReplies(),
                     2 * kCameras - std::min(2 * kCameras, (pass + 1) * kSlice));
        }
        QCOMPARE(rowsAfter,
                 (std::vector<std::size_t>{kSlice, 2 * kSlice, kCameras, kCameras, kCameras}));
        QCOMPARE(probe.rowsWhenHandled.size(), passes);
        // One queued call woke the window; each slice that left replies behind
        // queued the next one.
        QCOMPARE(counter.calls, static_cast<int>(passes));
        QCoreApplication::processEvents();
        QCOMPARE(counter.calls, static_cast<int>(passes));

        // One insertion and one status update per slice that listed rows.
        QCOMPARE(inserted.count(), 3);
        const std::vector<std::pair<int, int>> spans{{0, int{kSlice} - 1},
                                                     {int{kSlice}, 2 * int{kSlice} - 1},
                                                     {2 * int{kSlice}, int{kCameras} - 1}};
        for (int s = 0; s < 3; ++s) {
            QCOMPARE(inserted.at(s).at(1).toInt(), spans[static_cast<std::size_t>(s)].first);
            QCOMPARE(inserted.at(s).at(2).toInt(), spans[static_cast<std::size_t>(s)].second);
        }
        QCOMPARE(listed.count(), 3);
        QVERIFY2(dlg.StatusText().contains(QString::number(kCameras)),
                 qPrintable(dlg.StatusText()));

        // Every camera once, in arrival order, with the first reply's data.
        for (std::size_t r = 0; r < kCameras; ++r) {
            QCOMPARE(qdx::test::Text(dlg, r, core::kColumnId), std::to_string(r + 1));
            QCOMPARE(qdx::test::Text(dlg, r, core::kColumnSerial),
                     "QI" + std::to_string(1000000 + r));
            QCOMPARE(qdx::test::Text(dlg, r, core::kColumnName), std::string("first"));
        }
    }

    // The handler called by hand takes everything queued, still a slice's
    // rows to an insertion and a status update.
    void OnSearchResultTakesEverySliceAtOnce() {
        constexpr std::size_t kSlice = model::kIntakeSlice;
        constexpr std::size_t kCameras = kSlice + kSlice / 2;
        CMainDlg dlg;
        QSignalSpy inserted(&dlg.Model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy listed(&dlg.Link(), &CameraLink::SearchRepliesListed);
        for (std::size_t k = 0; k < kCameras; ++k) {
            List(dlg, Camera(k, "first"));
        }
        QCOMPARE(dlg.OnSearchResult(), 0);
        QCOMPARE(dlg.QueuedReplies(), std::size_t{0});
        QCOMPARE(dlg.Rows().size(), kCameras);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(listed.count(), 2);
        QCOMPARE(listed.at(0).at(0).value<std::size_t>() + listed.at(1).at(0).value<std::size_t>(),
                 kCameras);
        // The post of the burst finds the queue empty.
        QCoreApplication::processEvents();
        QCOMPARE(dlg.Rows().size(), kCameras);
        QCOMPARE(inserted.count(), 2);
    }

    void AReplyAfterTheQueueRanDryWakesTheWindowAgain() {
        CMainDlg dlg;
        CallCounter counter;
        dlg.Link().installEventFilter(&counter);
        List(dlg, Camera(0, "first"));
        List(dlg, Camera(1, "first"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.calls, 1);
        QCOMPARE(dlg.Rows().size(), std::size_t{2});
        List(dlg, Camera(2, "first"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.calls, 2);
        QCOMPARE(dlg.Rows().size(), std::size_t{3});
        QCOMPARE(dlg.QueuedReplies(), std::size_t{0});
    }
};

QDX_GUI_TEST_MAIN(IntakeTest)

#include "intake_test.moc"
