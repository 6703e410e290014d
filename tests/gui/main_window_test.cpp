// The main window against the simulated cameras, offscreen: the search cycle,
// the list and its rules, the About box, and closing in the middle of a search.
#ifndef _WIN32
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "samples.h"
#include "sim/fleet.h"
#include "ui/main_dlg.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

using qdx::sim::Fleet;
using qdx::test::Text;
using qdx::test::Tick;
using qdx::ui::CMainDlg;
namespace core = qdx::core;
namespace model = qdx::model;

using qdx::test::Find;
using qdx::test::List;

namespace {

// Search requests camera i has received so far.
int SearchRequests(const Fleet& fleet, std::size_t i) {
    // Only a datagram meeting all four conditions counts: received over UDP, exactly one header
    // long, carrying the search code, and addressed to the multicast group. Other commands and
    // unicast traffic leave the count alone.
    int n = 0;
    for (const qdx::sim::Receipt& r : fleet.Received(i)) {
        // The size is tested before ReadCode, so the code is not read from a datagram too short to
        // hold a header.
        if (r.via == qdx::sim::Via::kUdp && r.bytes.size() == qdx::wire::kHeaderSize &&
            qdx::wire::ReadCode(r.bytes.data()) == MSG_MC_SEARCH && r.toIp == MC_GROUP) {
            ++n;
        }
    }
    return n;
}

// A reply as the library would report it, straight into the window's callback.
void Report(CMainDlg& dlg, const char* ip, const char* serial) {
    // Callers wait with QTRY_COMPARE for the row to appear, since it need not be there when this
    // returns. Rows are told apart by serial, so two reports meant as two rows need different
    // serials.
    List(dlg, qdx::test::SampleRecord({.ip = ip, .serial = serial}));
}

// Cells come in the present row order, so comparing a whole column also checks the sorting. An
// empty list gives an empty vector.
std::vector<std::string> Column(const CMainDlg& dlg, int column) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < dlg.Rows().size(); ++i) {
        out.push_back(Text(dlg, i, column));
    }
    return out;
}

// Reads the flag kept in the row itself, not the check state the view is given; the tick box test
// compares the two.
std::vector<bool> Ticks(const CMainDlg& dlg) {
    std::vector<bool> out;
    for (std::size_t i = 0; i < dlg.Rows().size(); ++i) {
        out.push_back(dlg.Rows()[i].ticked);
    }
    return out;
}

}  // namespace

// Qt Test runs each private slot as a separate test, with init() before it. The class has no
// members, so a test sees nothing of another's window. Where a test has a fleet, a worker guard
// and a window, they are declared in that order: the window is destroyed first, then the guard,
// then the fleet. Keep that order when adding a test.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Both settings outlive a single test, and some tests change them: one sets the clock speed to
    // 4, another the divisor to 50. Resetting them here keeps such a change out of the next test.
    // With the divisor at 0 the tests fire the window's timers themselves through Tick.
    void init() {
        qdx::test::g_clockSpeed = 10;
        qdx::ui::WindowTimers::SetPeriodDivisor(0);
    }

    void LayoutCaptionsAndIds() {
        CMainDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Skarvel"));
        QCOMPARE(dlg.objectName(), QStringLiteral("102"));
        QVERIFY(!dlg.windowIcon().isNull());
        // Both directions use 1.5 pixels per dialog unit: 612 * 1.5 = 918 and 292 * 1.5 = 438.
        QCOMPARE(dlg.size(), QSize(918, 438));         // 612 x 292 dialog units
        QCOMPARE(dlg.minimumSize(), QSize(918, 438));  // it may grow, never shrink
        QVERIFY(dlg.maximumSize().width() > 918);
        QVERIFY(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);

        const std::map<int, QString> buttons = {
            {1001, "搜索"}, {1002, "修改"},     {1003, "恢复设置"}, {1004, "重启"},
            {1005, "升级"}, {1006, "时间同步"}, {1009, "打开网页"}, {1010, "退出"},
        };
        // A std::map iterates in ascending key order, so the loop meets the buttons by id and each
        // must lie strictly right of the one before. Starting at -1 lets the first one sit at x =
        // 0.
        int left = -1;
        for (const auto& [id, caption] : buttons) {
            auto* b = Find<QPushButton>(dlg, id);
            // A failed QVERIFY2 returns from the test, so the pointer is not used below when the
            // button is absent; the message names the id.
            QVERIFY2(b != nullptr, qPrintable(QString::number(id)));
            QCOMPARE(b->text(), caption);
            QVERIFY(!b->isDefault());
            QVERIFY(b->x() > left);  // left to right in the order of their ids
            left = b->x();
        }
        // The loop above would not notice an extra button; the count does.
        QCOMPARE(dlg.findChildren<QPushButton*>().size(), 8);
        QCOMPARE(Find<QPushButton>(dlg, 1001)->geometry(), QRect(174, 374, 69, 25));
        QCOMPARE(Find<QCheckBox>(dlg, 1025)->text(), QStringLiteral("全选"));
        QCOMPARE(Find<QCheckBox>(dlg, 1026)->text(), QStringLiteral("反选"));
        QVERIFY(!Find<QCheckBox>(dlg, 1025)->isChecked());
        QVERIFY(!Find<QCheckBox>(dlg, 1026)->isChecked());
        auto* clock = Find<QLabel>(dlg, 1007);
        QVERIFY(clock != nullptr);
        QVERIFY(clock->text().isEmpty());
        QCOMPARE(clock->geometry(), QRect(749, 410, 162, 22));

        auto* list = Find<QTableView>(dlg, 1008);
        QVERIFY(list != nullptr);
        QCOMPARE(list->geometry(), QRect(0, 0, 911, 371));
        QVERIFY(list->showGrid());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(list->verticalHeader()->isHidden());
        const QStringList captions = {"ID",      "IP地址", "设备名称", "默认网关",
                                      "MAC地址", "序列号", "硬件版本", "软件版本"};
        // The first entry keeps the index equal to the column number but is not compared: the
        // width of column 0 depends on the font and is checked below.
        const std::vector<int> widths = {35, 120, 120, 120, 120, 120, 120, 150};
        QAbstractItemModel* model = list->model();
        QCOMPARE(model->columnCount(), 8);
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), captions[c]);
            QCOMPARE(
                model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                Qt::Alignment(Qt::AlignCenter));
            if (c > 0) {
                QCOMPARE(list->columnWidth(c), widths[static_cast<std::size_t>(c)]);
            }
        }
        // The "ID" column holds its check box and five digits.
        QVERIFY(list->columnWidth(0) >=
                list->fontMetrics().horizontalAdvance(QStringLiteral("99999")) + 16);
        // Cell alignment and the check box can only be asked of an existing row, so one is added
        // first.
        Report(dlg, "198.18.0.1", "A");
        QTRY_COMPARE(model->rowCount(), 1);
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(model->index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                     Qt::Alignment(Qt::AlignCenter));
        }
        QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
        QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Unchecked);
    }

    // A new window has its clock timer running but shows no time until the first tick; the layout
    // test checks that the label starts empty.
    void ClockShowsLocalTimeOnEachTick() {
        CMainDlg dlg;
        QVERIFY(dlg.IsTimerRunning(model::TIMER_CLOCK));
        QVERIFY(!dlg.IsTimerRunning(model::TIMER_SEARCH));  // no search by itself
        QVERIFY(Tick(dlg, model::TIMER_CLOCK));
        const QString text = Find<QLabel>(dlg, 1007)->text();
        // Only the shape is checked, with two spaces between date and time, so the result does not
        // depend on when the test runs.
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d:\\d\\d$")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }

    // A cycle is six ticks: the first sends the requests, the sixth gives the button back. Running
    // it twice in one window shows that the second search starts from an empty list and numbers
    // its rows from 1 again.
    void SearchCycleAgainstTheFleet() {
        Fleet fleet(qdx::sim::MakeCameraSetups(3));
        qdx::sim::Faults copies;
        copies.duplicates = 2;  // every reply three times
        fleet.SetAllFaults(copies);
        qdx::test::SearchWorkerGuard worker;
        CMainDlg dlg;
        worker.Watch(dlg);
        dlg.show();
        auto* search = Find<QPushButton>(dlg, 1001);

        // Gives the first cycle a row to clear as well; the second finds the three rows of the
        // first.
        Report(dlg, "198.18.0.9", "left over");
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{1});

        for (int cycle = 0; cycle < 2; ++cycle) {
            // Requests are counted afresh in each cycle, while the reply total keeps running and
            // is compared as a difference. Without the clearing, the second cycle would start with
            // ten requests already counted and the check for none before the first tick would
            // fail.
            fleet.ClearReceived();
            const std::uint64_t sentBefore = fleet.TotalRepliesSent();
            QTest::mouseClick(search, Qt::LeftButton);
            QCOMPARE(dlg.Rows().size(), std::size_t{0});  // emptied at once
            QVERIFY(!search->isEnabled());
            QVERIFY(dlg.IsTimerRunning(model::TIMER_SEARCH));
            // Nothing can be polled for when the expected count is zero, so a fixed wait gives a
            // request sent too early the time to show up.
            QTest::qWait(100);
            QCOMPARE(SearchRequests(fleet, 0), 0);  // nothing before the first tick

            QVERIFY(Tick(dlg, model::TIMER_SEARCH));
            // One tick leads to exactly ten requests at each camera; the last one is looked at.
            // They need not have arrived when Tick returns, hence the wait.
            QVERIFY(fleet.WaitFor([&] { return SearchRequests(fleet, 2) == 10; }));
            // Ticks two to five must leave the button disabled, so a cycle that ended early would
            // fail here with the number of the tick.
            for (int tick = 2; tick <= 5; ++tick) {
                QVERIFY(Tick(dlg, model::TIMER_SEARCH));
                QVERIFY2(!search->isEnabled(), qPrintable(QString::number(tick)));
            }
            QVERIFY(Tick(dlg, model::TIMER_SEARCH));  // the sixth
            QVERIFY(search->isEnabled());
            QVERIFY(!dlg.IsTimerRunning(model::TIMER_SEARCH));

            // Every copy of every reply has come in and been drained.
            QVERIFY(qdx::test::WaitSearchIdle(worker.Context()));
            // Three cameras answer ten requests each, and each answer goes out three times: 3 * 10
            // * 3 = 90.
            QCOMPARE(fleet.TotalRepliesSent() - sentBefore, std::uint64_t{90});
            // The order matters: once the search is idle no new reply can join the queue, so an
            // empty queue means that all were handled. Checked the other way round, the queue
            // could be empty just between two replies. QTRY_COMPARE runs the event loop while it
            // waits.
            QTRY_COMPARE(dlg.QueuedReplies(), std::size_t{0});

            QCOMPARE(dlg.Rows().size(), std::size_t{3});  // each camera once
            QCOMPARE(Column(dlg, core::kColumnId), (std::vector<std::string>{"1", "2", "3"}));
            for (std::size_t r = 0; r < 3; ++r) {
                const auto cam = fleet.FindBySerial(Text(dlg, r, core::kColumnSerial));
                QVERIFY(cam.has_value());
                const std::string n = std::to_string(*cam + 1);
                QCOMPARE(Text(dlg, r, core::kColumnIp), "127.0.1." + n);
                QCOMPARE(Text(dlg, r, core::kColumnName), "摄像机" + n);  // decoded from GBK
                QCOMPARE(Text(dlg, r, core::kColumnGateway), std::string("127.0.1.1"));
                // The text takes 17 characters and a terminating zero, so 20 bytes are enough.
                char mac[20];
                std::snprintf(mac, sizeof mac, "02:58:3A:00:01:%02X",
                              static_cast<unsigned>(*cam + 1));
                QCOMPARE(Text(dlg, r, core::kColumnMac), std::string(mac));
                QCOMPARE(Text(dlg, r, core::kColumnHardVer), std::string("HW-QS100 rev.B"));
                QCOMPARE(Text(dlg, r, core::kColumnSoftVer), std::string("V2.1.0 build 140101"));
                // The row owns its copy of the camera's record.
                const DeviceInfo rec = fleet.Record(*cam);
                // Comparing the whole structure also covers the fields that no column shows.
                QCOMPARE(std::memcmp(dlg.Rows()[r].record.get(), &rec, sizeof rec), 0);
            }
            // The view shows what the rows hold.
            auto* list = Find<QTableView>(dlg, 1008);
            QCOMPARE(list->model()->index(0, core::kColumnName).data().toString(),
                     QString::fromStdString(Text(dlg, 0, core::kColumnName)));
        }
    }

    // Under the list: the cameras listed and the cards searched; each row's
    // local card as its tooltip, and a colour for a camera in none of this
    // computer's subnets; the eight columns stay as they are.
    void StatusLineAndLocalCards() {
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        qdx::test::SearchWorkerGuard worker;
        CMainDlg dlg;
        worker.Watch(dlg);
        auto* status = Find<QLabel>(dlg, 1027);
        // Before a search the line has only the count; once one has begun, a part about the
        // network cards follows the semicolon.
        QCOMPARE(status->text(), QStringLiteral("共 0 台设备"));
        QTest::mouseClick(Find<QPushButton>(dlg, 1001), Qt::LeftButton);
        QVERIFY(Tick(dlg, model::TIMER_SEARCH));
        // This namespace has loopback only: the system's route.
        QTRY_COMPARE(status->text(), QStringLiteral("共 2 台设备；除回环外没有网卡"));
        // The simulated cameras have loopback addresses, which belong to lo, so a row outside the
        // local subnets has to be reported by hand. The count must follow it while the search is
        // still going on.
        Report(dlg, "198.18.0.9", "far away");
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{3});
        QCOMPARE(status->text(), QStringLiteral("共 3 台设备；除回环外没有网卡"));
        QCOMPARE(dlg.Model().columnCount(), 8);
        // The rows are recognised by address, not by position. Just the outside one may have a
        // background; for the others the role must give an invalid QVariant, not some default
        // colour.
        for (int r = 0; r < 3; ++r) {
            const QModelIndex i = dlg.Model().index(r, core::kColumnIp);
            const bool outside = i.data().toString() == QStringLiteral("198.18.0.9");
            QCOMPARE(i.data(Qt::ToolTipRole).toString(),
                     outside ? QStringLiteral("not in this computer's subnets")
                             : QStringLiteral("本机网卡：lo"));
            QCOMPARE(i.data(Qt::BackgroundRole).isValid(), outside);
        }
        // The first tick was fired above; these five complete the cycle.
        for (int tick = 2; tick <= 6; ++tick) {
            QVERIFY(Tick(dlg, model::TIMER_SEARCH));
        }
        QVERIFY(qdx::test::WaitSearchIdle(worker.Context()));
    }

#ifndef _WIN32
    // Another program holds port 60006: the search hears nothing, and the
    // status line says who holds it. (The holder is a forked process: not in
    // the copy built for Windows.)
    void StatusLineSaysWhoHoldsThePort() {
        // The child sends one byte through the pipe once it has tried to bind. The parent's read
        // blocks until then, so the search cannot start before the port is taken.
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t holder = ::fork();
        // The child makes plain system calls and then sleeps until it is killed. Should pause()
        // return, _exit ends it without running the exit handlers it inherited from the test
        // program.
        if (holder == 0) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            // Zero initialisation leaves the address at INADDR_ANY, so the port is taken on all
            // local addresses and not just on one.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(PORT_MC_LOCAL);
            const char ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            ::pause();
            ::_exit(0);
        }
        char ok = 0;
        QVERIFY(::read(ready[0], &ok, 1) == 1);
        QCOMPARE(ok, 'y');
        // Created after the fork, so the child process has no copy of the fleet.
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        {
            // The inner scope ends the window and the worker guard while the holder is still
            // alive, so the port stays taken for the whole search.
            qdx::test::SearchWorkerGuard worker;
            CMainDlg dlg;
            worker.Watch(dlg);
            QTest::mouseClick(Find<QPushButton>(dlg, 1001), Qt::LeftButton);
            QVERIFY(Tick(dlg, model::TIMER_SEARCH));
            // The requests still go out: a taken port 60006 stops the replies from being heard,
            // not the sending.
            QVERIFY(fleet.WaitFor([&] { return SearchRequests(fleet, 1) == 10; }));
            QVERIFY(Tick(dlg, model::TIMER_SEARCH));
            const QString text = Find<QLabel>(dlg, 1027)->text();
            // The pid is known from fork and must match exactly. The program's name is left open
            // as ".+", since it depends on how the test binary is called.
            QVERIFY2(QRegularExpression(
                         QStringLiteral(
                             "^UDP 端口 60006 被 .+ \\(pid %1\\) 占用：本次搜索收不到任何设备。"
                             "请关闭该程序后重新搜索。$")
                             .arg(holder))
                         .match(text)
                         .hasMatch(),
                     qPrintable(text));
            for (int tick = 3; tick <= 6; ++tick) {
                QVERIFY(Tick(dlg, model::TIMER_SEARCH));
            }
            QVERIFY(qdx::test::WaitSearchIdle(worker.Context()));
            QCOMPARE(dlg.Rows().size(), std::size_t{0});
        }
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    }
#endif

    void ALateReplyAfterTheCycleIsStillListed() {
        qdx::test::g_clockSpeed = 4;  // the search itself listens for 1.25 to 1.5 s
        Fleet fleet(qdx::sim::MakeCameraSetups(3));
        qdx::sim::Faults late;
        late.delayMs = 400;
        // Just camera 2 is slow; the other two show that the list fills normally around it.
        fleet.SetFaults(2, late);
        const std::string lateSerial(qdx::wire::SlotText(fleet.Record(2).strSerialNo));
        qdx::test::SearchWorkerGuard worker;
        CMainDlg dlg;
        worker.Watch(dlg);
        QTest::mouseClick(Find<QPushButton>(dlg, 1001), Qt::LeftButton);
        // The ticks are fired back to back, so the window's cycle is over long before the search
        // stops listening. This gap between the two is what the test needs.
        for (int tick = 1; tick <= 6; ++tick) {
            QVERIFY(Tick(dlg, model::TIMER_SEARCH));
        }
        QVERIFY(Find<QPushButton>(dlg, 1001)->isEnabled());  // the cycle is over
        QVERIFY(!dlg.Rows().IsKnownSerial(lateSerial));
        // The 30 seconds are a limit for slow machines, not an expected duration; the wait ends as
        // soon as the serial is known.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.Rows().IsKnownSerial(lateSerial), 30000);
        QCOMPARE(dlg.Rows().size(), std::size_t{3});
    }

    // Nothing calls Tick here, so the timers themselves must carry the cycle. At 20 ms a tick, six
    // ticks take about 120 ms.
    void RealTimersRunTheWholeCycle() {
        qdx::ui::WindowTimers::SetPeriodDivisor(50);  // 20 ms ticks
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        qdx::test::SearchWorkerGuard worker;
        CMainDlg dlg;
        worker.Watch(dlg);
        auto* search = Find<QPushButton>(dlg, 1001);
        QTest::mouseClick(search, Qt::LeftButton);
        QVERIFY(!search->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(search->isEnabled(), 30000);
        QVERIFY(!dlg.IsTimerRunning(model::TIMER_SEARCH));
        // With such short ticks the button may come back before all requests and replies have
        // arrived, so both are waited for.
        QVERIFY(fleet.WaitFor([&] { return SearchRequests(fleet, 0) == 10; }));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{2});
        QTRY_VERIFY(!Find<QLabel>(dlg, 1007)->text().isEmpty());  // the clock ticks too
    }

    void SortOnlyOnTheIpHeaderAlwaysAscending() {
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        for (const char* ip : {"198.18.0.2", "9.255.255.255", "198.18.0.10", "1.2"}) {
            Report(dlg, ip, ip);
        }
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{4});
        auto* list = Find<QTableView>(dlg, 1008);
        QHeaderView* header = list->horizontalHeader();
        // Clicks the middle of the section, away from its edges, where a press would start
        // resizing the column instead. The position is in viewport coordinates, which is why the
        // viewport gets the click.
        auto clickHeader = [&](int column) {
            const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(x, header->height() / 2));
        };
        const std::vector<std::string> arrival{"198.18.0.2", "9.255.255.255", "198.18.0.10", "1.2"};
        for (int column : {0, 2, 3, 4, 5, 6, 7}) {
            clickHeader(column);
            QCOMPARE(Column(dlg, core::kColumnIp), arrival);
        }
        list->selectRow(0);  // the selection follows its row
        const std::vector<std::string> sorted{"1.2", "9.255.255.255", "198.18.0.2", "198.18.0.10"};
        // The ids travel with their rows and are not given out again: "1.2" arrived fourth and
        // keeps 4 at the top.
        const std::vector<std::string> ids{"4", "2", "1", "3"};
        // The second click must give the same order, not the reverse.
        for (int click = 0; click < 2; ++click) {
            clickHeader(core::kColumnIp);
            QCOMPARE(Column(dlg, core::kColumnIp), sorted);
            QCOMPARE(Column(dlg, core::kColumnId), ids);
            QCOMPARE(list->model()->index(0, core::kColumnIp).data().toString(),
                     QStringLiteral("1.2"));
        }
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(list->selectionModel()->selectedRows().first().row(), 2);
    }

    void TickBoxesTickAndInvertEveryRow() {
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // One address with three serials must give three rows.
        for (const char* sn : {"A", "B", "C"}) {
            Report(dlg, "198.18.0.1", sn);
        }
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{3});
        auto* all = Find<QCheckBox>(dlg, 1025);
        auto* invert = Find<QCheckBox>(dlg, 1026);
        auto* model = Find<QTableView>(dlg, 1008)->model();
        // The operator ticks the second row by hand.
        QVERIFY(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(Ticks(dlg), (std::vector<bool>{false, true, false}));

        // What one click must lead to: the ticks of the three rows and the state of both boxes.
        // The steps build on each other, so their order cannot be changed freely.
        struct Step {
            QCheckBox* clicked;
            std::vector<bool> ticks;
            bool allBox, invertBox;
        };
        // From {false, true, false}, ticking "反选" gives {true, false, true}. The next click on
        // "全选" ticks all rows, and "反选" going off along with it must not invert them again. Only
        // clearing "反选" by hand does that, as in the fourth step, which turns three unticked rows
        // into ticked ones.
        const std::vector<Step> steps = {
            {invert, {true, false, true}, false, true},
            {all, {true, true, true}, true, false},        // ticking "全选" clears "反选"
            {invert, {false, false, false}, false, true},  // and the other way round
            {invert, {true, true, true}, false, false},    // clearing it inverts too
            {all, {true, true, true}, true, false},
            {all, {false, false, false}, false, false},
        };
        for (std::size_t s = 0; s < steps.size(); ++s) {
            QTest::mouseClick(steps[s].clicked, Qt::LeftButton);
            QCOMPARE(Ticks(dlg), steps[s].ticks);
            QCOMPARE(all->isChecked(), steps[s].allBox);
            QCOMPARE(invert->isChecked(), steps[s].invertBox);
            QCOMPARE(model->index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                     steps[s].ticks[0] ? Qt::Checked : Qt::Unchecked);
        }
        QTest::mouseClick(all, Qt::LeftButton);
        // "全选" acts on the rows present when it is clicked; a later row starts unticked although
        // the box stays ticked.
        Report(dlg, "198.18.0.1", "D");  // arrives with "全选" ticked
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{4});
        QCOMPARE(Ticks(dlg), (std::vector<bool>{true, true, true, false}));
    }

    void AboutBoxFromTheMenuAndF1() {
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        bool seen = false;
        // Runs while the box is open. A failed check in here returns from the lambda alone, so
        // "seen" is set at the very end: it is true only if all checks passed and the box closed.
        auto checkAbout = [&seen](QWidget* w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("About Orvelle"));
            QCOMPARE(w->objectName(), QStringLiteral("100"));
            // At 1.5 pixels per unit, 235 gives 352.5 and 55 gives 82.5, both rounded up.
            QCOMPARE(w->size(), QSize(353, 83));  // 235 x 55 dialog units
            auto* sure = w->findChild<QPushButton*>(QStringLiteral("1"));
            QVERIFY(sure != nullptr);
            QCOMPARE(sure->text(), QStringLiteral("sure"));
            QVERIFY(sure->isDefault());
            bool version = false;
            for (QLabel* l : w->findChildren<QLabel*>()) {
                version = version || l->text() == QStringLiteral("S_v1.0.5_131227_Beta");
            }
            QVERIFY(version);
            QTest::mouseClick(sure, Qt::LeftButton);  // closes it
            QVERIFY(!w->isVisible());
            seen = true;
        };

        // The handler must be in place before the key is pressed: keyClick returns only after the
        // modal box has closed, so nothing placed after it could operate the box.
        qdx::test::WhenModalOpens(&dlg, checkAbout);
        QTest::keyClick(&dlg, Qt::Key_F1);
        QVERIFY(seen);

        // The window's context menu has the entry.
        seen = false;
        bool menuSeen = false;
        // The menu likewise holds up sendEvent until it closes, so a timer set beforehand has to
        // do the work from inside the menu's event loop. The locals captured by reference are
        // still alive then.
        QTimer::singleShot(10, &dlg, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            // The fleet's entries, a separator, the About entry last.
            QCOMPARE(menu->actions().size(), 5);
            QCOMPARE(menu->actions()[0]->text(), QStringLiteral("批量修改…"));
            QCOMPARE(menu->actions()[1]->text(), QStringLiteral("导出列表…"));
            QCOMPARE(menu->actions()[2]->text(), QStringLiteral("操作日志"));
            QAction* entry = menu->actions().last();
            QCOMPARE(entry->text(), QStringLiteral("关于 Orvelle(&A)..."));
            menuSeen = true;
            qdx::test::WhenModalOpens(&dlg, checkAbout);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        });
        // The point lies below the list, which ends at y = 371, and left of the search button at x
        // = 174.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 400),
                                dlg.mapToGlobal(QPoint(5, 400)));
        QApplication::sendEvent(&dlg, &event);
        QVERIFY(menuSeen);
        QVERIFY(seen);
        QVERIFY(dlg.isVisible());  // the About box has no other effect
    }

    void EnterAndEscapeCloseTheWindow() {
        // One key press and its outcome. "result" is compared only when the window closes; for the
        // other cases the 0 is a filler.
        struct Case {
            Qt::Key key;
            bool onSearchButton;
            bool closes;
            int result;
        };
        const Case cases[] = {
            {Qt::Key_Return, false, true, QDialog::Accepted},
            {Qt::Key_Enter, false, true, QDialog::Accepted},
            {Qt::Key_Escape, false, true, QDialog::Rejected},
            {Qt::Key_Return, true, false, 0},  // the focused button takes it
            {Qt::Key_Enter, true, false, 0},
        };
        for (const Case& c : cases) {
            // A fresh window for each case, since most cases close it. The guard is needed because
            // the last two start a search.
            qdx::test::SearchWorkerGuard worker;
            CMainDlg dlg;
            worker.Watch(dlg);
            dlg.show();
            // Focus and key presses depend on the window being active, so this comes before
            // setFocus.
            QVERIFY(QTest::qWaitForWindowActive(&dlg));
            QWidget* target = c.onSearchButton ? static_cast<QWidget*>(Find<QPushButton>(dlg, 1001))
                                               : Find<QTableView>(dlg, 1008);
            // A default button would take Enter even with the focus on the list, and the window
            // would not close with Accepted.
            for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
                QVERIFY2(!b->isDefault(), qPrintable(b->text()));  // not even once shown
            }
            target->setFocus();
            QTest::keyClick(target, c.key);
            QCOMPARE(dlg.isVisible(), !c.closes);
            if (c.closes) {
                QCOMPARE(dlg.result(), c.result);
            } else {
                // A disabled search button is the sign that the key started a search.
                QVERIFY(!Find<QPushButton>(dlg, 1001)->isEnabled());  // "搜索" ran
            }
        }
    }

    void ClosingInTheMiddleOfASearch() {
        Fleet fleet(qdx::sim::MakeCameraSetups(20));
        qdx::sim::Faults spread;
        spread.jitterMs = 300;  // replies keep coming for a while
        fleet.SetAllFaults(spread);
        qdx::test::SearchWorkerGuard worker;
        // Held by pointer so that the window can be destroyed at a chosen moment while the guard
        // and the fleet live on.
        auto dlg = std::make_unique<CMainDlg>();
        worker.Watch(*dlg);
        dlg->show();
        QTest::mouseClick(Find<QPushButton>(*dlg, 1001), Qt::LeftButton);
        QVERIFY(Tick(*dlg, model::TIMER_SEARCH));
        // The event loop does not run here: the replies wait in the queue.
        QVERIFY(fleet.WaitFor([&] { return dlg->QueuedReplies() >= 5; }));
        dlg.reset();  // Cleanup; what is still queued is freed (LeakSanitizer checks)
        // The guard still gives access to the search context after the window is gone. Closing
        // must have asked the search to stop, and the next line waits until it really has.
        QVERIFY(worker.Context()->Stopping());
        QVERIFY(qdx::test::WaitSearchIdle(worker.Context()));
        QTest::qWait(50);  // posts for the gone window are dropped, not delivered
    }
};

// The Q_OBJECT class is defined in this source file, not in a header, so its generated moc code
// has to be included below, after the class is complete.
QDX_GUI_TEST_MAIN(MainWindowTest)

#include "main_window_test.moc"
