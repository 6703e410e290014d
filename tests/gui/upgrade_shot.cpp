// Takes the picture of the upgrade dialog in the middle of an upgrade: eight
// simulated cameras of its own (on the loopback of the private network it must
// be started in) listed by the main window, seven of them ticked, one that
// refuses the connection, one already done and the others flashing at their
// own pace; two rows are unticked and one camera added by hand meanwhile. With "restart" it goes on
// to the restart check instead (its ticks given by hand) and takes the picture after the verdict,
// one camera not back.
//   upgrade_shot OUT.png [mid|restart]
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/package.h"
#include "sim/fleet.h"
#include "sim/netns_guard.h"
#include "ui/file_dialog.h"
#include "ui/ipv4_field.h"
#include "ui/main_dlg.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "ui/upgrade_dlg.h"
#include "ui/window_timers.h"

namespace {

constexpr std::size_t kCameras = 8;

std::string WritePackage(std::size_t fileSize) {
    std::vector<std::uint8_t> file(fileSize);
    for (std::size_t i = 0; i < file.size(); ++i) {
        file[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    const std::span<const std::uint8_t> data(file.data() + qdx::package::kHeaderSize,
                                             fileSize - qdx::package::kHeaderSize);
    const auto h = qdx::package::EncodePackageHeader(qdx::package::MakePackageHeader(data));
    std::copy(h.begin(), h.end(), file.begin());
    const std::string path =
        (std::filesystem::temp_directory_path() / "IPC_V2.2.0_build140301.bom").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: upgrade_shot OUT.png [mid|restart]\n");
        return 2;
    }
    qdx::test::RequirePrivateNetwork();
    const bool restart = argc > 2 && std::strcmp(argv[2], "restart") == 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(qdx::ui::texts::kProgramName));
    // In the user's language, as the program is: LANGUAGE=en for the English.
    qdx::ui::InstallTranslations(qdx::ui::UserLanguage());
    qdx::ui::WindowTimers::SetPeriodDivisor(0);  // the restart check's ticks come by hand

    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(kCameras);
    for (std::size_t i = 0; i < setups.size(); ++i) {
        qdx::sim::Faults& f = setups[i].faults;
        f.restartMs = 500;
        f.flashSteps.clear();
        for (int p = 1; p <= 100; ++p) {
            f.flashSteps.push_back(p);
        }
        // Each camera writes its flash at its own pace; the first is quick.
        f.flashStepMs = i == 0 ? 1 : static_cast<int>(20 + 9 * i);
    }
    setups[2].faults.refuseTcp = true;
    setups[5].faults.restartMs = 10 * 60 * 1000;  // does not come back
    qdx::sim::Fleet fleet(setups);

    qdx::ui::CMainDlg main;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        DeviceInfo record = fleet.Record(i);
        qdx::ui::CMainDlg::EventCallback(MSG_MC_SEARCH_REPLY, &record, &main);
    }
    if (!QTest::qWaitFor([&] { return main.Rows().size() == kCameras; }, 30000)) {
        std::fprintf(stderr, "upgrade_shot: the main window listed %zu cameras\n",
                     main.Rows().size());
        return 1;
    }

    const std::string package = WritePackage(2 * 1024 * 1024);
    qdx::ui::SetOpenFileHandler(
        [&](const qdx::ui::OpenFileRequest&) { return QString::fromStdString(package); });
    qdx::ui::CUpgradeDlg dlg(&main.Link());
    main.PrepareUpgradeDialog(dlg);
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) {
        std::fprintf(stderr, "upgrade_shot: the dialog was never shown\n");
        return 1;
    }
    auto* list = dlg.findChild<QTableView*>(QStringLiteral("1019"));
    QAbstractItemModel* model = list->model();
    for (int row = 0; row < static_cast<int>(kCameras) - 1; ++row) {
        model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    dlg.OnBrowse();
    dlg.OnStartUpgrade();

    if (restart) {
        // Every camera has finished; the restart check then runs its course.
        if (!QTest::qWaitFor([&] { return dlg.FinishedCount() == dlg.TargetCount(); }, 30000)) {
            std::fprintf(stderr, "upgrade_shot: %d of %d cameras finished\n", dlg.FinishedCount(),
                         dlg.TargetCount());
            return 1;
        }
        QTest::qWait(700);  // the cameras that come back are back
        for (int tick = 0; tick <= 60; ++tick) {
            dlg.OnTimer(qdx::model::TIMER_REBOOT_CHECK);
        }
        QTest::qWait(1500);  // the replies of the dialog's search
        for (int tick = 61; tick <= 65; ++tick) {
            dlg.OnTimer(qdx::model::TIMER_REBOOT_CHECK);
        }
    } else {
        // The operator may change ticks and add cameras while a run goes on
        // (for the next run): two rows show the colours of a row not ticked.
        for (int row : {4, 6}) {
            model->setData(model->index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
        }
        dlg.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("1030"))->setText("198.19.1.20");
        dlg.OnAddDevice();
        // In the middle: the quick camera is done, the others are on their way.
        if (!QTest::qWaitFor([&] { return dlg.Rows()[0].value == UPG_DONE; }, 20000) ||
            !QTest::qWaitFor([&] { return dlg.Rows()[1].value >= 60; }, 20000)) {
            std::fprintf(stderr, "upgrade_shot: the transfers did not get under way\n");
            return 1;
        }
    }
    list->selectRow(3);
    list->setFocus();
    QTest::qWait(50);
    if (!dlg.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "upgrade_shot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("upgrade_shot: %s, saved %s\n", restart ? "after the restart check" : "mid-upgrade",
                argv[1]);
    std::filesystem::remove(package);
    return 0;
}
