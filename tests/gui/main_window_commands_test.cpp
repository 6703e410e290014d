// The main window's device commands against the simulated cameras, offscreen:
// the selection rules of every button with their messages, edits reaching a
// camera by multicast and by unicast, the outcome messages of answering and
// silent cameras, the web page with a fake browser, and closing the window
// while event boxes wait. Message boxes are answered through the seam; the
// library's waits are sped up through its time divisor.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands_internal.h"
#include "gui_test_support.h"
#include "sim/fleet.h"
#include "ui/ipv4_field.h"
#include "ui/main_dlg.h"
#include "ui/message_box.h"
#include "ui/param_dlg.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

using qdx::sim::Fleet;
using qdx::ui::CMainDlg;
using qdx::ui::CParamDlg;
using qdx::wire::SlotText;
using namespace std::chrono_literals;

using qdx::test::Find;
using qdx::test::List;
using qdx::test::ListCameras;

namespace {

using Shown = std::vector<std::pair<std::string, std::string>>;  // caption, text

Shown Boxes(const std::vector<std::string>& texts, const std::string& caption = "Orvelle") {
    Shown out;
    for (const std::string& t : texts) {
        out.emplace_back(caption, t);
    }
    return out;
}

// Press, release, double-click, release, as a mouse delivers them (the list
// takes the double-click only on the row the press was on).
void DoubleClick(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

void Click(CMainDlg& dlg, int id) {
    QTest::mouseClick(Find<QPushButton>(dlg, id), Qt::LeftButton);
}

// A search reply carrying this record, as the library would report it.

void TickRows(CMainDlg& dlg, const std::vector<int>& rows) {
    QAbstractItemModel* model = Find<QTableView>(dlg, 1008)->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        model->setData(model->index(r, 0), Qt::Unchecked, Qt::CheckStateRole);
    }
    for (int r : rows) {
        model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
    }
}

// Datagrams with this code that camera i has received.
std::vector<qdx::sim::Receipt> ReceivedWithCode(const Fleet& fleet, std::size_t i,
                                                std::uint32_t code) {
    std::vector<qdx::sim::Receipt> out;
    for (const qdx::sim::Receipt& r : fleet.Received(i)) {
        if (r.via == qdx::sim::Via::kUdp && r.bytes.size() >= qdx::wire::kHeaderSize &&
            qdx::wire::ReadCode(r.bytes.data()) == code) {
            out.push_back(r);
        }
    }
    return out;
}

bool LibraryIdle(const qdx::ContextPtr& ctx) {
    return ctx->modifyBusy.load() == 0 && ctx->rebootBusy.load() == 0 && ctx->resetBusy.load() == 0;
}

// Plain waiting, without running the event loop (so no box is shown).
template <typename Condition>
bool WaitWithoutEvents(Condition condition, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<QMessageBox*> OpenMessageBoxes() {
    std::vector<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
            out.push_back(box);
        }
    }
    return out;
}

// Answers every parameter dialog that opens: act fills it in and presses a
// button; a dialog act leaves open is cancelled. Remembers what each dialog
// showed in its IP field on opening.
class ParamDlgAnswer {
  public:
    explicit ParamDlgAnswer(std::function<void(CParamDlg&)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dlg = dynamic_cast<CParamDlg*>(QApplication::activeModalWidget());
            if (dlg == nullptr || !dlg->isVisible() || dlg == handled_) {
                return;
            }
            handled_ = dlg;
            openedOn_.push_back(
                dlg->findChild<qdx::ui::Ipv4Field*>(QStringLiteral("1008"))->text().toStdString());
            act_(*dlg);
            if (dlg->isVisible()) {
                dlg->reject();
            }
        });
        timer_.start(2);
    }
    // The IP field of each dialog as it opened.
    const std::vector<std::string>& OpenedOn() const { return openedOn_; }

  private:
    std::function<void(CParamDlg&)> act_;
    QTimer timer_;
    CParamDlg* handled_ = nullptr;
    std::vector<std::string> openedOn_;
};

void Press(CParamDlg& dlg, int id) {
    QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton);
}

void SetAddress(CParamDlg& dlg, int id, const char* text) {
    dlg.findChild<qdx::ui::Ipv4Field*>(QString::number(id))->setText(QString::fromUtf8(text));
}

void SetEdit(CParamDlg& dlg, int id, const char* text) {
    dlg.findChild<QLineEdit*>(QString::number(id))->setText(QString::fromUtf8(text));
}

void TickMacMode(CParamDlg& dlg) {
    auto* box = dlg.findChild<QCheckBox*>(QStringLiteral("1029"));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// A shell script that records how it was started: its $0, then each
// argument, one a line, into call.<pid> beside itself.
QString WriteRecorder(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return {};
    }
    f.write(
        "#!/bin/sh\n"
        "out=\"$(dirname \"$0\")/call.$$\"\n"
        "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
        " > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// What each recorded start got, sorted (the processes run side by side).
std::vector<QStringList> Calls(const QTemporaryDir& dir) {
    std::vector<QStringList> out;
    for (const QString& name : QDir(dir.path()).entryList({"call.*"}, QDir::Files)) {
        if (name.endsWith(QStringLiteral(".tmp"))) {
            continue;
        }
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            out.push_back(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts));
        }
    }
    std::sort(out.begin(), out.end(),
              [](const QStringList& a, const QStringList& b) { return a.join('|') < b.join('|'); });
    return out;
}

}  // namespace

class MainWindowCommandsTest : public QObject {
    Q_OBJECT

  private:
    Shown shown_;

    QTemporaryDir state_;

  private slots:
    void init() {
        // The journal of changes goes to a folder of the test's own.
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
        QFile::remove(state_.filePath("qdx/journal.jsonl"));
        qdx::test::g_clockSpeed = 10;
        qdx::ui::WindowTimers::SetPeriodDivisor(0);
        // 2 ms waits become 100 us: a silent modify costs 0.15 s, a silent
        // reboot about 2 ms.
        qdx::seams::SetTimeDivisor(20);
        shown_.clear();
        qdx::ui::MessageBox::SetAnswer([this](const std::string& caption, const std::string& text) {
            shown_.emplace_back(caption, text);
        });
    }
    void cleanup() {
        qdx::seams::SetReplyWaitHook(nullptr);
        qdx::ui::MessageBox::SetAnswer({});
        qdx::seams::SetTimeDivisor(1);
        qunsetenv("BROWSER");
    }

    void SelectionRulesOfEveryCommand() {
        Fleet fleet(qdx::sim::MakeCameraSetups(3));
        struct Case {
            const char* name;
            int button;
            std::size_t listed;
            std::vector<int> ticked;
            std::vector<std::string> messages;
            std::vector<std::string> dialogsOn;  // IP fields of the dialogs that opened
            std::uint32_t sent;                  // the request code the cameras got, 0: none
            std::vector<int> sentTo;             // cameras that got it
        };
        const std::vector<int> all{0, 1, 2};
        const Case cases[] = {
            // An empty list: nothing at all.
            {"修改, empty", 1002, 0, {}, {}, {}, 0, {}},
            {"恢复设置, empty", 1003, 0, {}, {}, {}, 0, {}},
            {"重启, empty", 1004, 0, {}, {}, {}, 0, {}},
            {"打开网页, empty", 1009, 0, {}, {}, {}, 0, {}},
            {"时间同步, empty", 1006, 0, {}, {}, {}, 0, {}},
            // Nothing ticked.
            {"修改, none", 1002, 3, {}, {"请选择设备!"}, {}, 0, {}},
            {"恢复设置, none", 1003, 3, {}, {"请选择设备"}, {}, 0, {}},
            {"重启, none", 1004, 3, {}, {"请选择设备"}, {}, 0, {}},
            {"打开网页, none", 1009, 3, {}, {"请选择设备"}, {}, 0, {}},
            {"时间同步, none: ticks play no part",
             1006,
             3,
             {},
             {"时间同步成功"},
             {},
             MSG_TIME_SYNC,
             all},
            // Several ticked.
            {"修改, three: the lowest row", 1002, 3, {2, 1, 0}, {}, {"127.0.1.1"}, 0, {}},
            {"恢复设置, two", 1003, 3, {0, 2}, {"只能勾选一台设备"}, {}, 0, {}},
            {"重启, two", 1004, 3, {1, 2}, {"只能勾选一台设备"}, {}, 0, {}},
            {"时间同步, all", 1006, 3, all, {"时间同步成功"}, {}, MSG_TIME_SYNC, all},
            // One ticked.
            {"修改, one", 1002, 3, {1}, {}, {"127.0.1.2"}, 0, {}},
            {"恢复设置, one", 1003, 3, {1}, {"恢复出厂设置成功"}, {}, MSG_RESET, {1}},
            {"重启, one", 1004, 3, {2}, {"设备重启成功"}, {}, MSG_REBOOT, {2}},
        };
        for (const Case& c : cases) {
            shown_.clear();
            fleet.ClearReceived();
            CMainDlg dlg;
            const qdx::ContextPtr ctx = qdx::LookupContext(dlg.Context());
            dlg.show();
            QVERIFY(ListCameras(dlg, fleet, c.listed));
            TickRows(dlg, c.ticked);
            ParamDlgAnswer answer([](CParamDlg& d) { Press(d, 1017); });  // "取消"
            if (c.sent == MSG_REBOOT || c.sent == MSG_RESET) {
                qdx::test::BeginReplyWaitsOnceAnswered(fleet);
            }
            Click(dlg, c.button);
            QVERIFY2(answer.OpenedOn() == c.dialogsOn, c.name);
            QVERIFY2(QTest::qWaitFor([&] { return shown_.size() >= c.messages.size(); }, 30000),
                     c.name);
            QVERIFY2(QTest::qWaitFor([&] { return LibraryIdle(ctx); }, 30000), c.name);
            qdx::seams::SetReplyWaitHook(nullptr);
            // The cameras record what was sent on their own threads, maybe after
            // the library is done (and before the next case clears it).
            QVERIFY2(fleet.WaitFor(
                         [&] {
                             for (int cam : c.sentTo) {
                                 if (ReceivedWithCode(fleet, static_cast<std::size_t>(cam), c.sent)
                                         .size() < (c.sent == MSG_TIME_SYNC ? 1u : 2u)) {
                                     return false;
                                 }
                             }
                             return true;
                         },
                         std::chrono::seconds(30)),
                     c.name);
            QTest::qWait(30);  // nothing more comes
            QVERIFY2(shown_ == Boxes(c.messages), c.name);
            for (std::size_t cam = 0; cam < fleet.size(); ++cam) {
                std::size_t requests = 0;
                for (std::uint32_t code :
                     {MSG_REBOOT, MSG_RESET, MSG_TIME_SYNC, MSG_MC_MODIFY, MSG_UC_MODIFY}) {
                    const std::size_t n = ReceivedWithCode(fleet, cam, code).size();
                    requests += n;
                    if (code == c.sent && n > 0) {
                        // Reboot and reset go out twice to the one address; time sync once.
                        QVERIFY2(n == (code == MSG_TIME_SYNC ? 1u : 2u), c.name);
                    }
                }
                const bool wanted = std::find(c.sentTo.begin(), c.sentTo.end(),
                                              static_cast<int>(cam)) != c.sentTo.end();
                QVERIFY2((requests > 0) == wanted, c.name);
                if (wanted) {
                    QVERIFY2(requests == ReceivedWithCode(fleet, cam, c.sent).size(), c.name);
                }
            }
        }
    }

    void ANetworkModeEditReachesTheCameraByMulticast() {
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        CMainDlg dlg;
        const qdx::ContextPtr ctx = qdx::LookupContext(dlg.Context());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(ListCameras(dlg, fleet, 2));
        const DeviceInfo rowBefore = *dlg.Rows()[1].record;
        const std::vector<std::string> textsBefore(dlg.Rows()[1].texts.begin(),
                                                   dlg.Rows()[1].texts.end());
        // One attempt, answered: the camera's reply is read however late it comes.
        qdx::test::BeginReplyWaitsOnceAnswered(fleet);

        std::size_t keptAfterSend = 0;
        ParamDlgAnswer answer([&](CParamDlg& d) {
            SetAddress(d, 1008, "198.19.250.60");
            SetAddress(d, 1009, "198.19.250.1");
            SetAddress(d, 1010, "255.255.255.128");
            SetAddress(d, 1011, "127.0.1.53");
            Press(d, 1016);
        });
        // The double-click edits the row under the pointer, ticked or not.
        auto* list = Find<QTableView>(dlg, 1008);
        const QRect cell = list->visualRect(list->model()->index(1, 2));
        DoubleClick(list->viewport(), cell.center());
        QVERIFY(answer.OpenedOn() == std::vector<std::string>{"127.0.1.2"});
        keptAfterSend = dlg.ModifyRecordsKept();
        QCOMPARE(keptAfterSend, std::size_t{1});  // its own record, until the outcome

        QTRY_VERIFY(shown_ == Boxes({"参数修改成功"}));
        QTRY_VERIFY(LibraryIdle(ctx));
        QCOMPARE(dlg.ModifyRecordsKept(), std::size_t{0});

        // The header and the 404-byte record went to the group, port 60007.
        const auto headers = ReceivedWithCode(fleet, 1, MSG_MC_MODIFY);
        QCOMPARE(headers.size(), std::size_t{1});
        QCOMPARE(headers[0].toIp, std::string(MC_GROUP));
        QCOMPARE(headers[0].localPort, std::uint16_t{PORT_MC_DEVICE});
        QVERIFY(ReceivedWithCode(fleet, 1, MSG_UC_MODIFY).empty());
        const DeviceInfo now = fleet.Record(1);
        QCOMPARE(SlotText(now.NetIpAddr), std::string_view("198.19.250.60"));
        QCOMPARE(SlotText(now.NetMask), std::string_view("255.255.255.0"));
        QCOMPARE(SlotText(now.NetDns1), std::string_view("127.0.1.53"));
        QCOMPARE(SlotText(now.strSerialNo), SlotText(rowBefore.strSerialNo));
        QCOMPARE(fleet.BoundIp(1), std::string("198.19.250.60"));
        QCOMPARE(SlotText(fleet.Record(0).NetIpAddr), std::string_view("127.0.1.1"));

        // The row keeps its old values until a new search.
        QCOMPARE(std::memcmp(dlg.Rows()[1].record.get(), &rowBefore, sizeof rowBefore), 0);
        QVERIFY(std::equal(textsBefore.begin(), textsBefore.end(), dlg.Rows()[1].texts.begin()));
    }

    void AMacModeEditGoesToTheOldAddressByUnicast() {
        Fleet fleet(qdx::sim::MakeCameraSetups(3));
        CMainDlg dlg;
        const qdx::ContextPtr ctx = qdx::LookupContext(dlg.Context());
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 3));
        const DeviceInfo rowBefore = *dlg.Rows()[1].record;
        qdx::test::BeginReplyWaitsOnceAnswered(fleet);
        TickRows(dlg, {1});
        ParamDlgAnswer answer([](CParamDlg& d) {
            TickMacMode(d);
            SetEdit(d, 1027, "02:58:3a:00:01:99");
            SetEdit(d, 1028, "QS-NEW-0002");
            Press(d, 1016);
        });
        Click(dlg, 1002);
        QVERIFY(answer.OpenedOn() == std::vector<std::string>{"127.0.1.2"});
        QTRY_VERIFY(shown_ == Boxes({"参数修改成功"}));
        QTRY_VERIFY(LibraryIdle(ctx));

        const auto sent = ReceivedWithCode(fleet, 1, MSG_UC_MODIFY);
        QCOMPARE(sent.size(), std::size_t{1});
        QCOMPARE(sent[0].toIp, std::string("127.0.1.2"));
        QCOMPARE(sent[0].localPort, std::uint16_t{PORT_UC_MODIFY});
        for (std::size_t cam = 0; cam < 3; ++cam) {
            QVERIFY(ReceivedWithCode(fleet, cam, MSG_MC_MODIFY).empty());
        }
        const DeviceInfo now = fleet.Record(1);
        QCOMPARE(SlotText(now.NetMacAddr), std::string_view("02:58:3A:00:01:99"));
        QCOMPARE(SlotText(now.strSerialNo), std::string_view("QS-NEW-0002"));
        QCOMPARE(SlotText(now.NetIpAddr), std::string_view("127.0.1.2"));
        QCOMPARE(std::memcmp(dlg.Rows()[1].record.get(), &rowBefore, sizeof rowBefore), 0);
    }

    void AnEditThatChangesNothingOrIsCancelledSendsNothing() {
        Fleet fleet(qdx::sim::MakeCameraSetups(1));
        CMainDlg dlg;
        const qdx::ContextPtr ctx = qdx::LookupContext(dlg.Context());
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 1));
        TickRows(dlg, {0});
        struct {
            const char* name;
            std::function<void(CParamDlg&)> act;
        } cases[] = {
            {"确定 unchanged", [](CParamDlg& d) { Press(d, 1016); }},
            {"MAC mode, unchanged",
             [](CParamDlg& d) {
                 TickMacMode(d);
                 Press(d, 1016);
             }},
            {"取消 after an edit",
             [](CParamDlg& d) {
                 SetAddress(d, 1008, "127.0.1.99");
                 Press(d, 1017);
             }},
            {"Escape after an edit",
             [](CParamDlg& d) {
                 SetAddress(d, 1008, "127.0.1.99");
                 QTest::keyClick(&d, Qt::Key_Escape);
             }},
        };
        for (const auto& c : cases) {
            ParamDlgAnswer answer(c.act);
            Click(dlg, 1002);
            QVERIFY2(answer.OpenedOn().size() == 1, c.name);
            // The request would have taken the flag before Modify returned.
            QVERIFY2(ctx->modifyBusy.load() == 0, c.name);
            QVERIFY2(dlg.ModifyRecordsKept() == 0, c.name);
        }
        QTest::qWait(30);
        QVERIFY(shown_.empty());
        QVERIFY(ReceivedWithCode(fleet, 0, MSG_MC_MODIFY).empty());
    }

    void ADoubleClickBelowTheLastRowDoesNothing() {
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        DeviceInfo r{};
        qdx::wire::PutSlotText(r.NetIpAddr, "198.18.0.1");
        List(dlg, r);
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{1});
        auto* list = Find<QTableView>(dlg, 1008);
        const QRect cell = list->visualRect(list->model()->index(0, 2));
        ParamDlgAnswer answer([](CParamDlg& d) { Press(d, 1017); });
        DoubleClick(list->viewport(), QPoint(cell.center().x(), cell.bottom() + 3 * cell.height()));
        QVERIFY(answer.OpenedOn().empty());
        DoubleClick(list->viewport(), cell.center());
        QVERIFY(answer.OpenedOn() == std::vector<std::string>{"198.18.0.1"});
        dlg.OnListDblClk(-1);  // as the list reports a double-click on no row
        dlg.OnListDblClk(1);
        QCOMPARE(answer.OpenedOn().size(), std::size_t{1});
        QVERIFY(shown_.empty());
    }

    void SilentCamerasEndInTheFailureMessages() {
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(1);
        setups[0].faults.silent = true;
        Fleet fleet(std::move(setups));
        struct {
            const char* name;
            int button;
            const char* message;
            std::uint32_t code;
        } cases[] = {
            {"修改", 1002, "参数修改失败", MSG_MC_MODIFY},
            {"重启", 1004, "重启失败", MSG_REBOOT},
            {"恢复设置", 1003, "恢复出厂设置失败", MSG_RESET},
        };
        for (const auto& c : cases) {
            shown_.clear();
            fleet.ClearReceived();
            CMainDlg dlg;
            const qdx::ContextPtr ctx = qdx::LookupContext(dlg.Context());
            dlg.show();
            QVERIFY(ListCameras(dlg, fleet, 1));
            TickRows(dlg, {0});
            ParamDlgAnswer answer([](CParamDlg& d) {
                SetAddress(d, 1008, "198.19.250.70");
                SetAddress(d, 1009, "198.19.250.1");
                Press(d, 1016);
            });
            Click(dlg, c.button);
            QVERIFY2(QTest::qWaitFor([&] { return !shown_.empty(); }, 10000), c.name);
            QVERIFY2(QTest::qWaitFor([&] { return LibraryIdle(ctx); }, 30000), c.name);
            QVERIFY2(shown_ == Boxes({c.message}), c.name);
            // The camera heard it (three times for the modify) and kept quiet.
            QVERIFY2(ReceivedWithCode(fleet, 0, c.code).size() >= 2, c.name);
            QCOMPARE(dlg.ModifyRecordsKept(), std::size_t{0});
        }
    }

    void EveryOutcomeEventHasItsMessageOnTheWorkersBehalf() {
        CMainDlg dlg;
        struct {
            std::int32_t code;
            const char* message;  // null: nothing shown
        } cases[] = {
            {226, "参数修改成功"}, {468, "参数修改成功"},
            {466, "设备重启成功"}, {470, "恢复出厂设置成功"},
            {472, "时间同步成功"}, {481, "重启失败"},
            {482, "参数修改失败"}, {483, "恢复出厂设置失败"},
            {484, "时间同步失败"}, {MSG_BC_SEARCH_REPLY, nullptr},
            {0, nullptr},          {471, nullptr},
            {467, nullptr},        {-1, nullptr},
            {100000, nullptr},
        };
        for (const auto& c : cases) {
            shown_.clear();
            std::atomic<bool> returned{false};
            std::uint8_t header[16]{};  // what a reply event carries; not read
            std::thread worker([&] {
                CMainDlg::EventCallback(c.code, header, &dlg);
                returned = true;
            });
            QVERIFY(QTest::qWaitFor([&] { return returned.load(); }, 30000));
            worker.join();
            QVERIFY2(shown_ == (c.message ? Boxes({c.message}) : Shown{}),
                     qPrintable(QString::number(c.code)));
        }
        // Called on the window's own thread the box is shown there and then,
        // rather than waited for.
        shown_.clear();
        CMainDlg::EventCallback(EVT_TIME_SYNC_FAILED, nullptr, &dlg);
        QVERIFY(shown_ == Boxes({"时间同步失败"}));
        QCOMPARE(dlg.EventBoxesWaiting(), std::size_t{0});
        shown_.clear();
        // A null user pointer comes first: nothing at all.
        std::thread worker([] { CMainDlg::EventCallback(466, nullptr, nullptr); });
        worker.join();
        QTest::qWait(10);
        QVERIFY(shown_.empty());
    }

    void TheWorkerWaitsUntilItsBoxIsClosed() {
        qdx::ui::MessageBox::SetAnswer({});  // real boxes
        CMainDlg dlg;
        std::atomic<bool> returned{false};
        bool checked = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const std::vector<QMessageBox*> open = OpenMessageBoxes();
            if (open.size() != 1 || checked) {
                return;
            }
            checked = true;
            QCOMPARE(open[0]->text(), QStringLiteral("设备重启成功"));
            QCOMPARE(open[0]->windowTitle(), QStringLiteral("Orvelle"));
            QCOMPARE(open[0]->buttons().size(), 1);
            QTest::qWait(20);
            QVERIFY(!returned.load());  // still in the callback while the box is up
            QVERIFY(dlg.EventBoxesWaiting() == 1);
            open[0]->button(QMessageBox::Ok)->click();
        });
        poll.start(2);
        std::thread worker([&] {
            CMainDlg::EventCallback(MSG_REBOOT_REPLY, nullptr, &dlg);
            returned = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return returned.load(); }, 10000));
        worker.join();
        QVERIFY(checked);
        QCOMPARE(dlg.EventBoxesWaiting(), std::size_t{0});
    }

    void ClosingWhileEventBoxesArePending() {
        qdx::ui::MessageBox::SetAnswer({});  // real boxes, but the loop does not run
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        auto dlg = std::make_unique<CMainDlg>();
        const qdx::ContextPtr ctx = qdx::LookupContext(dlg->Context());
        QVERIFY(ListCameras(*dlg, fleet, 2));
        // One after the other: a reply may reach the other command's socket,
        // whose thread then raises it for it, and cannot read its own reply
        // while it waits in the callback.
        TickRows(*dlg, {0});
        dlg->OnReboot();
        QVERIFY(WaitWithoutEvents([&] { return dlg->EventBoxesWaiting() == 1; }));
        TickRows(*dlg, {1});
        dlg->OnRestoreSettings();
        // Both workers are in the callback, waiting for boxes that the window's
        // thread has not shown.
        QVERIFY(WaitWithoutEvents([&] { return dlg->EventBoxesWaiting() == 2; }));
        QVERIFY(ctx->rebootBusy.load() == 1 && ctx->resetBusy.load() == 1);
        dlg.reset();  // releases them, then Cleanup: no deadlock
        QVERIFY(ctx->Stopping());
        QVERIFY(WaitWithoutEvents([&] { return LibraryIdle(ctx); }));
        QTest::qWait(30);  // the calls still posted find the boxes closed
        QVERIFY(OpenMessageBoxes().empty());
    }

    void ClosingWhileEventBoxesAreOpen() {
        qdx::ui::MessageBox::SetAnswer({});  // real boxes
        Fleet fleet(qdx::sim::MakeCameraSetups(2));
        auto dlg = std::make_unique<CMainDlg>();
        const qdx::ContextPtr ctx = qdx::LookupContext(dlg->Context());
        QVERIFY(ListCameras(*dlg, fleet, 2));
        // From inside the boxes' own runs: the reset once the reboot's box is
        // up, the window closed once both are.
        bool resetSent = false;
        bool closed = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dlg) {
                return;
            }
            const std::size_t open = OpenMessageBoxes().size();
            if (!resetSent && open == 1) {
                TickRows(*dlg, {1});
                dlg->OnRestoreSettings();
                resetSent = true;
            } else if (resetSent && open == 2 && dlg->EventBoxesWaiting() == 2) {
                dlg.reset();
                closed = true;
            }
        });
        poll.start(2);
        TickRows(*dlg, {0});
        dlg->OnReboot();
        QVERIFY(QTest::qWaitFor([&] { return closed; }, 10000));
        QTRY_VERIFY(OpenMessageBoxes().empty());
        QVERIFY(ctx->Stopping());
        QTRY_VERIFY(LibraryIdle(ctx));
    }

    void OpenWebPageStartsABrowserPerTickedRow() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = WriteRecorder(dir, QStringLiteral("fake browser.exe"));
        const QString plain = WriteRecorder(dir, QStringLiteral("record-args"));
        QVERIFY(!exe.isEmpty() && !plain.isEmpty());

        CMainDlg dlg;
        dlg.show();
        const auto record = [](const char* ip, std::int32_t port, const char* serial) {
            DeviceInfo r{};
            std::memcpy(r.NetIpAddr, ip, std::min<std::size_t>(std::strlen(ip), 16));
            qdx::wire::PutSlotText(r.strSerialNo, serial);
            qdx::wire::SetWebPort(r, port);
            return r;
        };
        List(dlg, record("127.0.1.1", 80, "A"));
        // Listed (IsValidIpText counts no parts), but 16 characters: no page.
        List(dlg, record("11.22.33.44.5.66", 80, "B"));
        List(dlg, record("127.0.1.3", 8080, "C"));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{3});

        struct Case {
            const char* name;
            QString browser;
            std::vector<int> ticked;
            std::vector<std::string> errors;  // "Error" boxes
            std::vector<QStringList> calls;
        };
        const Case cases[] = {
            // A quoted path to an ".exe" with its own arguments: the path alone,
            // then the address as one argument; the other rows still tried
            // after the failure of the second.
            {"quoted .exe",
             "\"" + exe + "\" -osint -url \"%1\"",
             {0, 1, 2},
             {"打开网页失败"},
             {{exe, "http://127.0.1.1:80"}, {exe, "http://127.0.1.3:8080"}}},
            // Without ".exe" the whole command line, the address behind it.
            {"no .exe",
             plain + " --new-window",
             {2},
             {},
             {{plain, "--new-window", "http://127.0.1.3:8080"}}},
            // A list: the first command that starts takes the page, with the
            // address where its placeholder stands.
            {"list, first missing",
             "/nonexistent/browser:" + plain + " --url=%s --new-tab",
             {2},
             {},
             {{plain, "--url=http://127.0.1.3:8080", "--new-tab"}}},
            // Nothing to start: a failure for each row.
            {"blank command", "   ", {0, 2}, {"打开网页失败", "打开网页失败"}, {}},
        };
        for (const Case& c : cases) {
            shown_.clear();
            for (const QString& name : QDir(dir.path()).entryList({"call.*"}, QDir::Files)) {
                QFile::remove(dir.filePath(name));
            }
            qputenv("BROWSER", c.browser.toUtf8());
            TickRows(dlg, c.ticked);
            Click(dlg, 1009);
            QVERIFY2(shown_ == Boxes(c.errors, "Error"), c.name);
            QVERIFY2(QTest::qWaitFor([&] { return Calls(dir).size() >= c.calls.size(); }, 10000),
                     c.name);
            QTest::qWait(50);  // no more processes
            QVERIFY2(Calls(dir) == c.calls, c.name);
        }
    }

    void ExitClosesTheWindowAsCancelled() {
        CMainDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        Click(dlg, 1010);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }
};

QDX_GUI_TEST_MAIN(MainWindowCommandsTest)

#include "main_window_commands_test.moc"
