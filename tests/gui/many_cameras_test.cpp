// A thousand simulated cameras answer one search cycle: every one is listed
// once, and the window's drain of their ten thousand replies is measured.
#include <QElapsedTimer>
#include <QPushButton>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "gui_test_support.h"
#include "sim/fleet.h"
#include "ui/main_dlg.h"

using qdx::ui::CMainDlg;
namespace core = qdx::core;
namespace model = qdx::model;

class ManyCamerasTest : public QObject {
    Q_OBJECT

  private slots:
    void AThousandCamerasInOneCycle() {
        qdx::test::g_clockSpeed = 2;  // the search listens for 2.5 to 3 s
        constexpr std::size_t kCameras = 1000;
        qdx::sim::Fleet fleet(qdx::sim::MakeCameraSetups(kCameras));
        qdx::sim::Faults spread;
        // Each camera answers each of the ten requests at some moment within
        // 1.5 s, as a crowd of real cameras does, rather than all at once.
        spread.jitterMs = 1500;
        fleet.SetAllFaults(spread);

        qdx::test::SearchWorkerGuard worker;
        CMainDlg dlg;
        worker.Watch(dlg);
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1001")), Qt::LeftButton);
        for (int tick = 1; tick <= 6; ++tick) {
            QVERIFY(qdx::test::Tick(dlg, model::TIMER_SEARCH));
        }

        // Keep the window's thread away from the queue until the search is
        // over, so that one drain takes every reply.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (worker.Context()->multicastBusy.load() != 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QCOMPARE(worker.Context()->multicastBusy.load(), 0);
        const std::size_t queued = dlg.QueuedReplies();
        QElapsedTimer timer;
        timer.start();
        dlg.OnSearchResult();
        const qint64 ns = timer.nsecsElapsed();
        qInfo(
            "drain: %zu replies queued, %zu rows listed in %.2f ms (%.2f us per reply); "
            "the cameras sent %llu replies",
            queued, dlg.Rows().size(), static_cast<double>(ns) / 1e6,
            queued > 0 ? static_cast<double>(ns) / 1e3 / static_cast<double>(queued) : 0.0,
            static_cast<unsigned long long>(fleet.TotalRepliesSent()));

        QCOMPARE(dlg.QueuedReplies(), std::size_t{0});
        QCOMPARE(dlg.Rows().size(), kCameras);
        std::set<std::string> serials;
        for (std::size_t r = 0; r < dlg.Rows().size(); ++r) {
            serials.insert(dlg.Rows()[r].texts[core::kColumnSerial]);
            QCOMPARE(dlg.Rows()[r].texts[core::kColumnId], std::to_string(r + 1));
        }
        QCOMPARE(serials.size(), kCameras);
        // The posts of all those replies find the queue empty.
        QCoreApplication::processEvents();
        QCOMPARE(dlg.Rows().size(), kCameras);
    }
};

QDX_GUI_TEST_MAIN(ManyCamerasTest)

#include "many_cameras_test.moc"
