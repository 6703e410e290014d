// Pictures of the fleet features, under Xvfb in a private namespace with
// simulated cameras of its own at 198.19.250.x (local addresses there):
//   fleet_shot DIR
// writes DIR/fleet-marks.png (the list with a shared address and a serial
// heard from two MACs, one row's tooltip text in the caption), and
// DIR/batch-dialog-mid.png and DIR/batch-dialog-done.png (the batch dialog
// in the middle of a run and at its end, one camera not answering).
#include <QApplication>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shot_support.h"
#include "sim/fleet.h"
#include "sim/netns_guard.h"
#include "ui/batch_dlg.h"
#include "ui/ipv4_field.h"
#include "ui/main_dlg.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "ui/window_timers.h"

namespace {

bool Save(QWidget& w, const QString& path) {
    return qdx::test::SaveShot("fleet_shot", w, path);
}

using qdx::test::List;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fleet_shot DIR\n");
        return 2;
    }
    qdx::test::RequirePrivateNetwork();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(qdx::ui::texts::kProgramName));
    // In the user's language, as the program is: LANGUAGE=en for the English.
    qdx::ui::InstallTranslations(qdx::ui::UserLanguage());
    qdx::ui::WindowTimers::SetPeriodDivisor(0);
    const QString dir = QString::fromLocal8Bit(argv[1]);

    // The marks: camera 3 reports camera 2's address, camera 6 camera 5's serial.
    {
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(8, "198.19.250.1");
        std::memcpy(setups[3].info.NetIpAddr, setups[2].info.NetIpAddr, 16);
        std::memcpy(setups[6].info.strSerialNo, setups[5].info.strSerialNo, 106);
        qdx::ui::CMainDlg main;
        for (const auto& s : setups) {
            List(main, s.info);
        }
        if (!QTest::qWaitFor([&] { return main.Rows().size() == 7; }, 5000)) {
            return 1;
        }
        main.show();
        if (!QTest::qWaitForWindowExposed(&main)) {
            return 1;
        }
        auto* list = main.findChild<QTableView*>(QStringLiteral("1008"));
        const QString tip = list->model()->index(2, 1).data(Qt::ToolTipRole).toString() + " | " +
                            list->model()->index(5, 1).data(Qt::ToolTipRole).toString();
        main.setWindowTitle(tip);
        std::printf("fleet_shot: tooltips: %s\n", qPrintable(tip));
        QTest::qWait(100);
        if (!Save(main, dir + "/fleet-marks.png")) {
            return 1;
        }
    }

    // The batch dialog: eight cameras, slow to answer, one never takes the change.
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(8, "198.19.250.1");
    for (auto& s : setups) {
        s.faults.delayMs = 250;
    }
    setups[4].faults.silentTo = {MSG_MC_MODIFY};
    qdx::sim::Fleet fleet(setups);
    qdx::ui::CMainDlg main;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        List(main, fleet.Record(i));
    }
    if (!QTest::qWaitFor([&] { return main.Rows().size() == fleet.size(); }, 5000)) {
        return 1;
    }
    std::vector<const DeviceInfo*> ticked;
    for (std::size_t i = 0; i < main.Rows().size(); ++i) {
        ticked.push_back(main.Rows()[i].record.get());
    }
    // The main window hands the dialog its events while it is open.
    qdx::ui::CBatchDlg* batch = nullptr;
    bool ok = true;
    QTimer::singleShot(50, [&] {
        batch = dynamic_cast<qdx::ui::CBatchDlg*>(QApplication::activeModalWidget());
        if (batch == nullptr) {
            ok = false;
            return;
        }
        batch->findChild<qdx::ui::Ipv4Field*>(QStringLiteral("batchStart"))
            ->setText(QStringLiteral("198.19.250.101"));
        batch->Replan();
        batch->OnStart();
        ok = QTest::qWaitFor(
            [&] {
                return batch->Changes().size() > 5 &&
                       batch->Changes()[5].state == qdx::core::BatchState::kSent;
            },
            30000);
        ok = ok && Save(*batch, dir + "/batch-dialog-mid.png");
        ok = ok && QTest::qWaitFor([&] { return batch->Finished(); }, 60000);
        QTest::qWait(100);
        ok = ok && Save(*batch, dir + "/batch-dialog-done.png");
        batch->reject();
    });
    for (int r = 0; r < static_cast<int>(main.Rows().size()); ++r) {
        auto* list = main.findChild<QTableView*>(QStringLiteral("1008"));
        list->model()->setData(list->model()->index(r, 0), Qt::Checked, Qt::CheckStateRole);
    }
    main.OnBatchModify();
    return ok ? 0 : 1;
}
