// Takes the README's picture of the main window: runs one search on the
// cameras of the network it is started in (the fleet harness), ticks two rows,
// sorts by address and saves the window to the PNG file named on the command
// line; given two more files, the list under a filter and the journal's
// table (a few sample entries in a scratch state folder). Refuses to run
// outside a private network namespace.
//   orvelle_shot OUT.png [CAMERAS [FILTERED.png JOURNAL.png]]
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "core/journal.h"
#include "sim/netns_guard.h"
#include "ui/journal_view.h"
#include "ui/main_dlg.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace {

// The journal's window over a day's sample entries.
bool SaveJournalShot(const char* out) {
    QTemporaryDir state;
    const std::string path = state.filePath(QStringLiteral("journal.jsonl")).toStdString();
    qdx::core::Journal journal(path);
    std::time_t t = 1766385000;
    const auto fields = [](const char* ip, const char* gateway, const char* name) {
        qdx::core::JournalFields f;
        f.ip = ip;
        f.gateway = gateway;
        f.mask = "255.255.0.0";
        f.name = name;
        f.serial = "QS100-2019-000003";
        f.mac = "02:58:3A:00:01:03";
        return f;
    };
    for (const char* outcome : {"sent", "acknowledged", "confirmed"}) {
        qdx::core::JournalEntry e;
        e.time = t += 2;
        e.program = "orvelle";
        e.action = "batch";
        e.serial = "QS100-2019-000003";
        e.mac = "02:58:3A:00:01:03";
        e.ip = "198.18.0.3";
        e.before = fields("198.18.0.3", "198.18.0.254", "gate");
        e.after = fields("198.18.10.3", "198.18.10.254", "gate");
        e.outcome = outcome;
        journal.Append(e);
    }
    qdx::core::JournalEntry modify;
    modify.time = t += 300;
    modify.program = "orvelle";
    modify.action = "modify";
    modify.serial = "QS100-2019-000005";
    modify.mac = "02:58:3A:00:01:05";
    modify.ip = "198.18.0.5";
    modify.before = fields("198.18.0.5", "198.18.0.254", "yard");
    modify.after = fields("198.18.0.5", "198.18.0.254", "yard east");
    modify.outcome = "acknowledged";
    modify.detail = "参数修改成功";
    journal.Append(modify);
    qdx::core::JournalEntry reboot;
    reboot.time = t += 60;
    reboot.program = "qdxctl";
    reboot.action = "reboot";
    reboot.serial = "QS100-2019-000007";
    reboot.ip = "198.18.0.7";
    reboot.outcome = "failed";
    reboot.detail = "重启失败";
    journal.Append(reboot);

    qdx::ui::CJournalDlg dlg(nullptr, path);
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) {
        return false;
    }
    QTest::qWait(200);
    return dlg.grab().save(QString::fromLocal8Bit(out), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvelle_shot OUT.png [CAMERAS [FILTERED.png JOURNAL.png]]\n");
        return 2;
    }
    qdx::test::RequirePrivateNetwork();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(qdx::ui::texts::kProgramName));
    // In the user's language, as the program is: LANGUAGE=en for the English.
    qdx::ui::InstallTranslations(qdx::ui::UserLanguage());
    const std::size_t cameras = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;

    qdx::ui::CMainDlg dlg;
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) {
        std::fprintf(stderr, "orvelle_shot: the window was never shown\n");
        return 1;
    }
    auto* search = dlg.findChild<QPushButton*>(QStringLiteral("1001"));
    QTest::mouseClick(search, Qt::LeftButton);
    // The whole cycle, on the real timers: the button comes back after six seconds.
    if (!QTest::qWaitFor([&] { return search->isEnabled(); }, 15000) ||
        !QTest::qWaitFor([&] { return dlg.Rows().size() >= cameras; }, 15000)) {
        std::fprintf(stderr, "orvelle_shot: %zu of %zu cameras listed\n", dlg.Rows().size(),
                     cameras);
        return 1;
    }
    auto* list = dlg.findChild<QTableView*>(QStringLiteral("1008"));
    dlg.OnListColumnClick(qdx::core::kColumnIp);
    QAbstractItemModel* model = list->model();
    for (int row : {1, 2}) {
        if (row < model->rowCount()) {
            model->setData(model->index(row, 0), Qt::Checked, Qt::CheckStateRole);
        }
    }
    list->selectRow(model->rowCount() > 3 ? 3 : 0);
    list->setFocus();
    QTest::qWait(1200);  // a clock tick
    if (!dlg.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "orvelle_shot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("orvelle_shot: %zu cameras, saved %s\n", dlg.Rows().size(), argv[1]);
    if (argc > 4) {
        // The end of the last row's serial number in the filter box.
        const std::string serial =
            dlg.Rows()[dlg.Rows().size() - 1].texts[qdx::core::kColumnSerial];
        auto* filter = dlg.findChild<QLineEdit*>(QStringLiteral("filter"));
        filter->setFocus();
        QTest::keyClicks(filter, QString::fromStdString(serial.substr(serial.size() - 3)));
        QTest::qWait(200);
        if (!dlg.grab().save(QString::fromLocal8Bit(argv[3]), "PNG") || !SaveJournalShot(argv[4])) {
            std::fprintf(stderr, "orvelle_shot: cannot write %s or %s\n", argv[3], argv[4]);
            return 1;
        }
        std::printf("orvelle_shot: saved %s and %s\n", argv[3], argv[4]);
    }
    return 0;
}
