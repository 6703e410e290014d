// Takes the README's picture of the main window: runs one search on the
// cameras of the network it is started in (the fleet harness), ticks two rows,
// sorts by address and saves the window to the PNG file named on the command
// line. Refuses to run outside a private network namespace.
//   orvelle_shot OUT.png [CAMERAS]
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "sim/netns_guard.h"
#include "ui/main_dlg.h"
#include "ui/texts.h"
#include "ui/translation.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvelle_shot OUT.png [CAMERAS]\n");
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
    return 0;
}
