// The main window's tools around the designed dialog: the menu bar and its
// commands, the filter over the list, the window's opening size, the status
// line's counts, the export after a batch change, the About box's version
// line and the journal's table. Offscreen, in a private network namespace.
#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <set>
#include <string>
#include <vector>

#include "core/gbk_codec.h"
#include "core/journal.h"
#include "gui_test_support.h"
#include "samples.h"
#include "sim/fleet.h"
#include "ui/batch_dlg.h"
#include "ui/file_dialog.h"
#include "ui/ipv4_field.h"
#include "ui/journal_view.h"
#include "ui/main_dlg.h"
#include "ui/message_box.h"

using qdx::sim::Fleet;
using qdx::test::Find;
using qdx::test::List;
using qdx::test::OnModal;
using qdx::ui::CMainDlg;

namespace {

QTableView* ListView(const CMainDlg& dlg) {
    return Find<QTableView>(dlg, 1008);
}

// The serial numbers the view shows, top to bottom.
std::vector<std::string> ShownSerials(const CMainDlg& dlg) {
    std::vector<std::string> out;
    const QAbstractItemModel* m = ListView(dlg)->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        out.push_back(m->index(r, qdx::core::kColumnSerial).data().toString().toStdString());
    }
    return out;
}

QAction* MenuEntry(const CMainDlg& dlg, const QString& text) {
    for (QAction* top : dlg.findChild<QMenuBar*>(QStringLiteral("menu"))->actions()) {
        for (QAction* a : top->menu()->actions()) {
            if (a->text() == text) {
                return a;
            }
        }
    }
    return nullptr;
}

}  // namespace

class MainWindowToolsTest : public QObject {
    Q_OBJECT

  private:
    std::vector<std::string> shown_;
    std::vector<std::string> asked_;
    bool answer_ = false;
    QTemporaryDir state_;

  private slots:
    void init() {
        qdx::test::g_clockSpeed = 10;
        qdx::ui::WindowTimers::SetPeriodDivisor(0);
        qdx::seams::SetTimeDivisor(20);
        shown_.clear();
        asked_.clear();
        answer_ = false;
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
        QFile::remove(state_.filePath("qdx/journal.jsonl"));
        qdx::ui::MessageBox::SetAnswer(
            [this](const std::string&, const std::string& text) { shown_.push_back(text); });
        qdx::ui::MessageBox::SetAskAnswer([this](const std::string&, const std::string& text) {
            asked_.push_back(text);
            return answer_;
        });
        qdx::ui::CBatchDlg::SetConfirmWaitMs(1500);
    }
    void cleanup() {
        qdx::ui::MessageBox::SetAnswer({});
        qdx::ui::MessageBox::SetAskAnswer({});
        qdx::ui::SetSaveFileHandler({});
        qdx::seams::SetTimeDivisor(1);
    }

    // Every entry of the context menu is in the menu bar too, and leads to
    // the same place.
    void TheMenuBarCarriesTheListsCommands() {
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* bar = dlg.findChild<QMenuBar*>(QStringLiteral("menu"));
        QVERIFY(bar != nullptr);
        QVERIFY(bar->isVisible());

        QAction* batch = MenuEntry(dlg, QStringLiteral("批量修改…"));
        QVERIFY(batch != nullptr);
        batch->trigger();  // nothing ticked: said, nothing opens
        QCOMPARE(shown_, (std::vector<std::string>{"请先勾选要批量修改的设备"}));

        bool asked = false;
        qdx::ui::SetSaveFileHandler([&](const qdx::ui::SaveFileRequest& r) {
            asked = r.caption == QStringLiteral("导出列表");
            return std::optional<qdx::ui::SaveFileChoice>();
        });
        QAction* exportList = MenuEntry(dlg, QStringLiteral("导出列表…"));
        QVERIFY(exportList != nullptr);
        exportList->trigger();
        QVERIFY(asked);

        for (const auto& [entry, objectName] :
             {std::pair{QStringLiteral("操作日志"), QStringLiteral("journal")},
              std::pair{QStringLiteral("关于 Orvelle(&A)..."), QStringLiteral("100")}}) {
            QAction* a = MenuEntry(dlg, entry);
            QVERIFY2(a != nullptr, qPrintable(entry));
            QString opened;
            qdx::test::WhenModalOpens(&dlg, [&](QWidget* w) { opened = w->objectName(); });
            a->trigger();
            QCOMPARE(opened, objectName);
        }
        QVERIFY(dlg.isVisible());
    }

    // The designed area keeps its size under the bar, and the window opens
    // wide enough that the list shows every column without scrolling.
    void TheWindowOpensWithRoomForTheBarAndEveryColumn() {
        CMainDlg dlg;
        List(dlg, qdx::test::SampleRecord({.ip = "198.18.0.1",
                                           .serial = "QS100-2019-000001",
                                           .softVer = "V2.1.0 build 140101"}));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{1});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* bar = dlg.findChild<QMenuBar*>(QStringLiteral("menu"));
        QTableView* list = ListView(dlg);
        QCOMPARE(list->mapTo(&dlg, QPoint(0, 0)).y(), bar->geometry().bottom() + 1);
        const QWidget* client = dlg.findChild<QWidget*>(QStringLiteral("client"));
        QCOMPARE(client->height(), 438);  // 292 dialog units
        QVERIFY(client->width() >= 918);
        QCOMPARE(dlg.minimumSize(), QSize(918, 438 + bar->height()));
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        // The last column is whole in the viewport.
        const int last = qdx::core::kColumnSoftVer;
        QVERIFY(list->columnViewportPosition(last) + list->columnWidth(last) <=
                list->viewport()->width());
        // The clock sits wholly in the window.
        QLabel* clock = Find<QLabel>(dlg, 1007);
        QVERIFY(clock->mapTo(&dlg, clock->rect().bottomRight()).y() < dlg.height());
        // The buttons sit under the list, in the row of the two check boxes,
        // as designed below the bar: none covers a part of the list.
        const QRect listArea(list->mapTo(&dlg, QPoint(0, 0)), list->size());
        const QList<QPushButton*> buttons = dlg.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 8);
        for (const QPushButton* b : buttons) {
            const QRect area(b->mapTo(&dlg, QPoint(0, 0)), b->size());
            QVERIFY2(!area.intersects(listArea), qPrintable(b->text()));
            QVERIFY2(area.bottom() < dlg.height(), qPrintable(b->text()));
        }
        QCheckBox* selectAll = Find<QCheckBox>(dlg, 1025);
        QVERIFY(buttons.front()->mapTo(&dlg, QPoint(0, 0)).y() <
                selectAll->mapTo(&dlg, QPoint(0, selectAll->height())).y());
        QVERIFY(buttons.front()->mapTo(&dlg, QPoint(0, buttons.front()->height())).y() >
                selectAll->mapTo(&dlg, QPoint(0, 0)).y());
    }

    // A column widens to a text longer than it, never narrows.
    void ColumnsFitTheTextsOfNewRows() {
        CMainDlg dlg;
        const std::string longVersion = "V2.1.0 build 140101 rc2 with a very long suffix";
        List(dlg,
             qdx::test::SampleRecord({.ip = "198.18.0.1", .serial = "A", .softVer = longVersion}));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{1});
        QTableView* list = ListView(dlg);
        const int need = list->fontMetrics().horizontalAdvance(QString::fromStdString(longVersion));
        QVERIFY(list->columnWidth(qdx::core::kColumnSoftVer) > need);
        QCOMPARE(list->columnWidth(qdx::core::kColumnGateway), 120);
        // A name in Chinese is measured as the font draws it; a short one
        // leaves the column as it is.
        const QString longName = QStringLiteral("东门停车场入口摄像机一号杆");
        const std::string gbk = *qdx::core::Utf8ToGbk(longName.toStdString());
        const std::string shortGbk = *qdx::core::Utf8ToGbk("摄像机2");
        List(dlg, qdx::test::SampleRecord({.ip = "198.18.0.3", .serial = "C", .name = shortGbk}));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{2});
        QCOMPARE(list->columnWidth(qdx::core::kColumnName), 120);
        List(dlg, qdx::test::SampleRecord({.ip = "198.18.0.2", .serial = "B", .name = gbk}));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{3});
        QVERIFY(list->columnWidth(qdx::core::kColumnName) >
                list->fontMetrics().horizontalAdvance(longName));
    }

    // A piece of a serial, an address, a name, a MAC or a version shows the rows
    // that hold it, in the list's own order, through the "IP地址" sort too.
    void TheFilterShowsTheRowsThatHoldItsText() {
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        List(dlg, qdx::test::SampleRecord({.ip = "198.18.0.20",
                                           .serial = "QSA-0001",
                                           .name = "gate",
                                           .mac = "02:58:3A:00:00:01",
                                           .hardVer = "HW-1",
                                           .softVer = "V2.1.0"}));
        List(dlg, qdx::test::SampleRecord({.ip = "198.18.0.3",
                                           .serial = "QSB-0002",
                                           .name = "yard",
                                           .mac = "02:58:3A:00:00:02",
                                           .hardVer = "HW-2",
                                           .softVer = "V3.0.0"}));
        List(dlg, qdx::test::SampleRecord({.ip = "198.19.0.1",
                                           .serial = "QSA-0003",
                                           .name = "hall",
                                           .mac = "02:58:3A:00:00:03",
                                           .hardVer = "HW-1",
                                           .softVer = "V2.1.0"}));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{3});
        auto* box = dlg.findChild<QLineEdit*>(QStringLiteral("filter"));
        QVERIFY(box != nullptr);
        using Serials = std::vector<std::string>;
        const struct {
            const char* text;
            Serials shown;
        } cases[] = {
            {"", {"QSA-0001", "QSB-0002", "QSA-0003"}},
            {"0002", {"QSB-0002"}},
            {"qsa", {"QSA-0001", "QSA-0003"}},   // either case
            {"198.19.", {"QSA-0003"}},           // address
            {"yard", {"QSB-0002"}},              // name
            {"3a:00:00:01", {"QSA-0001"}},       // MAC, in lower case
            {"V3.0", {"QSB-0002"}},              // software version
            {"hw-1", {"QSA-0001", "QSA-0003"}},  // hardware version
            {"  0003 ", {"QSA-0003"}},           // blanks around do not count
            {"nowhere", {}},
        };
        for (const auto& c : cases) {
            box->setText(QString::fromUtf8(c.text));
            QCOMPARE(ShownSerials(dlg), c.shown);
        }
        // A tick and the selection go to the shown row's own list row, and
        // the selection stays on it while the filter changes.
        QTableView* view = ListView(dlg);
        box->setText(QStringLiteral("qsa"));
        QVERIFY(
            view->model()->setData(view->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(dlg.Rows()[2].ticked, true);
        QCOMPARE(dlg.Rows()[0].ticked, false);
        view->selectRow(1);
        box->setText(QStringLiteral("0003"));
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(view->selectionModel()->selectedRows().first().row(), 0);
        box->clear();
        QCOMPARE(view->selectionModel()->selectedRows().first().row(), 2);
        view->model()->setData(view->model()->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
        view->clearSelection();

        // The header's sort shows through the filter.
        box->setText(QStringLiteral("198.18"));
        dlg.OnListColumnClick(qdx::core::kColumnIp);
        QCOMPARE(ShownSerials(dlg), (Serials{"QSB-0002", "QSA-0001"}));
        // A row that arrives later is shown only if it holds the text.
        List(dlg, qdx::test::SampleRecord({.ip = "198.18.0.9", .serial = "QSC-0004"}));
        List(dlg, qdx::test::SampleRecord({.ip = "203.0.113.9", .serial = "QSD-0005"}));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{5});
        QCOMPARE(ShownSerials(dlg), (Serials{"QSB-0002", "QSA-0001", "QSC-0004"}));

        // A double-click on a shown row edits that row, not the list's row
        // at the same place.
        box->setText(QStringLiteral("QSA-0003"));
        QString edited;
        qdx::test::WhenModalOpens(&dlg, [&](QWidget* w) {
            for (QLineEdit* e : w->findChildren<QLineEdit*>()) {
                edited += e->text() + QLatin1Char('|');
            }
        });
        const QModelIndex first = ListView(dlg)->model()->index(0, 1);
        emit ListView(dlg)->doubleClicked(first);
        QVERIFY2(edited.contains(QStringLiteral("QSA-0003")), qPrintable(edited));
    }

    // Enter in the filter box keeps the window open; Escape empties the box
    // first and closes the window only from an empty one.
    void EnterAndEscapeInTheFilterBox() {
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto* box = dlg.findChild<QLineEdit*>(QStringLiteral("filter"));
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("QS"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        QCOMPARE(box->text(), QString());
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    // Beside the status text: the rows in conflict, the rows outside this
    // computer's subnets (once a search has learnt them), what the filter
    // shows.
    void TheStatusLineCountsWhatNeedsALook() {
        qdx::test::SearchWorkerGuard worker;
        CMainDlg dlg;
        worker.Watch(dlg);
        auto* attention = dlg.findChild<QLabel*>(QStringLiteral("attention"));
        QVERIFY(attention != nullptr);
        QCOMPARE(attention->text(), QString());
        QTest::mouseClick(Find<QPushButton>(dlg, 1001), Qt::LeftButton);
        QVERIFY(qdx::test::Tick(dlg, qdx::model::TIMER_SEARCH));  // learns lo's subnet
        List(dlg, qdx::test::SampleRecord({.ip = "127.0.0.5", .serial = "A"}));
        List(dlg, qdx::test::SampleRecord({.ip = "127.0.0.5", .serial = "B"}));
        List(dlg, qdx::test::SampleRecord({.ip = "198.18.0.7", .serial = "C"}));
        List(dlg, qdx::test::SampleRecord({.ip = "198.18.0.8", .serial = "D"}));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{4});
        QTRY_COMPARE(attention->text(), QStringLiteral("；2 台冲突；2 台不在本机网段"));
        dlg.findChild<QLineEdit*>(QStringLiteral("filter"))->setText(QStringLiteral("198.18"));
        QTRY_COMPARE(attention->text(),
                     QStringLiteral("；筛选后显示 2 台；2 台冲突；2 台不在本机网段"));
        // The status text itself stays as it was, and the counts follow it.
        const QLabel* status = Find<QLabel>(dlg, 1027);
        QVERIFY(status->text().startsWith(QStringLiteral("共 4 台设备")));
        QVERIFY(attention->x() >=
                status->x() + status->fontMetrics().horizontalAdvance(status->text()));
        for (int tick = 2; tick <= 6; ++tick) {
            QVERIFY(qdx::test::Tick(dlg, qdx::model::TIMER_SEARCH));
        }
        QVERIFY(qdx::test::WaitSearchIdle(worker.Context()));
    }

    // After a batch change the rows still hold the old addresses: the export
    // asks first, and writes nothing when told not to; a new search clears it.
    void AnExportAfterABatchChangeSaysTheListIsStale() {
        Fleet fleet(qdx::sim::MakeCameraSetups(2, "198.19.250.1"));
        CMainDlg dlg;
        dlg.show();
        QVERIFY(qdx::test::ListCameras(dlg, fleet, 2));
        QAbstractItemModel* model = ListView(dlg)->model();
        for (int r = 0; r < 2; ++r) {
            model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        }
        bool saved = false;
        qdx::ui::SetSaveFileHandler([&](const qdx::ui::SaveFileRequest&) {
            saved = true;
            return std::optional<qdx::ui::SaveFileChoice>();
        });
        dlg.OnExportList();  // fresh: no question
        QVERIFY(saved);
        QVERIFY(asked_.empty());
        QVERIFY(!dlg.ListStale());

        OnModal<qdx::ui::CBatchDlg>(
            [&](qdx::ui::CBatchDlg& b) {
                b.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("batchStart"))
                    ->setText(QStringLiteral("198.19.250.100"));
                b.Replan();
                b.OnStart();
                QVERIFY(QTest::qWaitFor([&] { return b.Finished(); }, 20000));
                b.reject();
            },
            [&] { dlg.OnBatchModify(); });
        QVERIFY(dlg.ListStale());
        QTRY_VERIFY(dlg.findChild<QLabel*>(QStringLiteral("attention"))
                        ->text()
                        .contains(QStringLiteral("批量修改后尚未重新搜索")));
        saved = false;
        dlg.OnExportList();
        QCOMPARE(asked_.size(), std::size_t{1});
        QVERIFY(asked_[0].find("修改前的地址") != std::string::npos);
        QVERIFY(!saved);  // told no: no file dialog
        answer_ = true;
        dlg.OnExportList();
        QVERIFY(saved);  // told yes: the export goes on

        qdx::test::SearchWorkerGuard worker;
        worker.Watch(dlg);
        dlg.OnSearch();
        QVERIFY(!dlg.ListStale());
        for (int tick = 1; tick <= 6; ++tick) {
            QVERIFY(qdx::test::Tick(dlg, qdx::model::TIMER_SEARCH));
        }
        QVERIFY(qdx::test::WaitSearchIdle(worker.Context()));
    }

    // The journal as a table: each entry's time, program, action, camera,
    // address, outcome and change in words; the filter by camera and by
    // time; the export of what is shown, with the time as stored.
    void TheJournalIsATableFilteredAndExported() {
        const QString path = state_.filePath("journal-table.jsonl");
        QFile::remove(path);
        {
            qdx::core::Journal journal(path.toStdString());
            qdx::core::JournalEntry modify;
            modify.time = 1766385000;  // 2025-12-22T06:30:00Z
            modify.program = "orvelle";
            modify.action = "modify";
            modify.serial = "QS-0001";
            modify.mac = "02:58:3A:00:00:01";
            modify.ip = "198.18.0.1";
            qdx::core::JournalFields f;
            f.ip = "198.18.0.1";
            f.gateway = "198.18.0.254";
            modify.before = f;
            f.ip = "198.18.1.1";
            modify.after = f;
            modify.outcome = "acknowledged";
            modify.detail = "参数修改成功";
            QVERIFY(journal.Append(modify));
            qdx::core::JournalEntry reboot;
            reboot.time = 1766388600;  // an hour later
            reboot.program = "qdxctl";
            reboot.action = "reboot";
            reboot.serial = "QS-0002";
            reboot.ip = "198.18.0.2";
            reboot.outcome = "failed";
            reboot.detail = "a, \"quoted\" =1";
            QVERIFY(journal.Append(reboot));
        }
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write("not a journal line\n");
        }
        qdx::ui::CJournalDlg dlg(nullptr, path.toStdString());
        QCOMPARE(dlg.ShownRows(), 2);
        const QDateTime local = QDateTime::fromSecsSinceEpoch(1766385000);
        const QStringList first = {local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                   QStringLiteral("Orvelle"),
                                   QStringLiteral("修改参数"),
                                   QStringLiteral("QS-0001"),
                                   QStringLiteral("198.18.0.1"),
                                   QStringLiteral("已应答"),
                                   QStringLiteral("IP地址 198.18.0.1 → 198.18.1.1"),
                                   QStringLiteral("参数修改成功")};
        for (int c = 0; c < first.size(); ++c) {
            QCOMPARE(dlg.Cell(0, c), first[c]);
        }
        QCOMPARE(dlg.Cell(1, 2), QStringLiteral("重启"));
        QCOMPARE(dlg.Cell(1, 5), QStringLiteral("失败"));
        QCOMPARE(dlg.Cell(1, 6), QString());
        QCOMPARE(dlg.Note(), QStringLiteral("显示 2 条，共 2 条；1 行无法读取"));

        auto* camera = dlg.findChild<QLineEdit*>(QStringLiteral("camera"));
        camera->setText(QStringLiteral("qs-0002"));
        QCOMPARE(dlg.ShownRows(), 1);
        QCOMPARE(dlg.Cell(0, 3), QStringLiteral("QS-0002"));
        camera->setText(QStringLiteral("198.18.1.1"));  // found by its new address
        QCOMPARE(dlg.ShownRows(), 1);
        QCOMPARE(dlg.Cell(0, 3), QStringLiteral("QS-0001"));
        camera->clear();
        // The time span, as offered, holds the whole journal; narrowed to
        // the second hour it holds the reboot alone.
        dlg.findChild<QCheckBox*>(QStringLiteral("byTime"))->setChecked(true);
        QCOMPARE(dlg.ShownRows(), 2);
        dlg.findChild<QDateTimeEdit*>(QStringLiteral("from"))
            ->setDateTime(QDateTime::fromSecsSinceEpoch(1766385001));
        QCOMPARE(dlg.ShownRows(), 1);
        QCOMPARE(dlg.Cell(0, 3), QStringLiteral("QS-0002"));

        const QString csvPath = state_.filePath("journal-export");
        qdx::ui::SetSaveFileHandler([&](const qdx::ui::SaveFileRequest&) {
            return std::optional<qdx::ui::SaveFileChoice>({csvPath, 0});
        });
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("export")), Qt::LeftButton);
        QFile csv(csvPath + ".csv");
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);  // the header and the one row shown
        QCOMPARE(lines[0], QStringLiteral("时间,程序,操作,设备,地址,结果,修改前 → 修改后,说明"));
        QCOMPARE(lines[1],
                 QStringLiteral("2025-12-22T07:30:00Z,qdxctl,重启,QS-0002,198.18.0.2,失败,,"
                                "\"a, \"\"quoted\"\" =1\""));
        QCOMPARE(shown_.back(),
                 "已导出 1 条记录到 " + QDir::toNativeSeparators(csvPath + ".csv").toStdString());
    }

    // The version line has the room of its font: every pixel row of its
    // text, the underscores below the line included.
    void TheAboutBoxShowsTheWholeVersionLine() {
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        bool seen = false;
        qdx::test::WhenModalOpens(&dlg, [&](QWidget* w) {
            QCOMPARE(w->size(), QSize(353, 83));
            QLabel* version = w->findChild<QLabel*>(QStringLiteral("version"));
            QCOMPARE(version->text(), QStringLiteral("S_v1.0.5_131227_Beta"));
            const QFontMetrics m(version->font());
            QVERIFY(version->contentsRect().height() >= m.height());
            QVERIFY(version->contentsRect().width() >= m.horizontalAdvance(version->text()));
            QCOMPARE(version->pos(), QPoint(60, 15));  // 40,10 dialog units
            QVERIFY(version->geometry().bottom() < w->height());
            seen = true;
        });
        dlg.OnSysCommand(qdx::ui::IDM_ABOUTBOX);
        QVERIFY(seen);
    }
};

QDX_GUI_TEST_MAIN(MainWindowToolsTest)

#include "main_window_tools_test.moc"
