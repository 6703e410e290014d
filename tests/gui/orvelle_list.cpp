// Lists what the main window shows after one search on the cameras of the
// network it is started in (the fleet harness): one line per row, sorted by
// address, the columns' texts apart by tabs (but the running number, which is
// the order the replies came in). Built for Linux and for Windows
// from this one source, so that the two lists can be compared line for line.
// Refuses to run outside a private network namespace.
//   orvelle_list CAMERAS
#include <QAbstractItemModel>
#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "sim/netns_guard.h"
#include "ui/main_dlg.h"
#include "ui/texts.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvelle_list CAMERAS\n");
        return 2;
    }
    qdx::test::RequirePrivateNetwork();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(qdx::ui::texts::kProgramName));
    const std::size_t cameras = std::strtoul(argv[1], nullptr, 10);

    qdx::ui::CMainDlg dlg;
    dlg.show();
    auto* search = dlg.findChild<QPushButton*>(QStringLiteral("1001"));
    auto* list = dlg.findChild<QTableView*>(QStringLiteral("1008"));
    if (search == nullptr || list == nullptr) {
        std::fprintf(stderr, "orvelle_list: no search button or list in the window\n");
        return 1;
    }
    QTest::mouseClick(search, Qt::LeftButton);
    // The whole cycle, on the real timers: the button comes back after six
    // seconds; a window that never lists them all ends the run.
    if (!QTest::qWaitFor([&] { return search->isEnabled(); }, 60000) ||
        dlg.Rows().size() != cameras) {
        std::fprintf(stderr, "orvelle_list: %zu of %zu cameras listed\n", dlg.Rows().size(),
                     cameras);
        return 1;
    }
    dlg.OnListColumnClick(qdx::core::kColumnIp);
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QString line;
        for (int column = qdx::core::kColumnIp; column < model->columnCount(); ++column) {
            line += (column > qdx::core::kColumnIp ? QStringLiteral("\t") : QString()) +
                    model->index(row, column).data(Qt::DisplayRole).toString();
        }
        std::printf("%s\n", line.toUtf8().constData());
    }
    return 0;
}
