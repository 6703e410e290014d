// The main window with a fleet: conflict marks in the list, the question
// before taking a held address, the list exported and read back, the batch
// dialog run against simulated cameras, and the journal it leaves. Offscreen,
// boxes answered through the seams.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/batch_plan.h"
#include "core/journal.h"
#include "gui_test_support.h"
#include "sim/fleet.h"
#include "ui/batch_dlg.h"
#include "ui/device_list_model.h"
#include "ui/file_dialog.h"
#include "ui/ipv4_field.h"
#include "ui/main_dlg.h"
#include "ui/message_box.h"
#include "ui/param_dlg.h"
#include "ui/tool_app.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

using qdx::sim::Fleet;
using qdx::ui::CBatchDlg;
using qdx::ui::CMainDlg;
using qdx::ui::CParamDlg;
using qdx::wire::SlotText;

using qdx::test::List;
using qdx::test::ListCameras;
using qdx::test::OnModal;

namespace {

constexpr const char* kFirst = "198.19.250.1";

// findChild matches type and object name together. That matters here, because the edit dialog uses
// the same name, 1008, for its address field.
QTableView* ListView(CMainDlg& dlg) {
    return dlg.findChild<QTableView*>(QStringLiteral("1008"));
}

// Holds the library's wait for the reply to its n-th modify (from 1) at its
// start, until Release: the camera's answer waits in the socket meanwhile.
class HeldModify {
  public:
    // The hook runs on the library's waiting thread and blocks it there, while the test polls
    // Held() from the GUI thread. Only one reply wait hook is installed at a time through this
    // seam, so a test using this class cannot also set its own.
    explicit HeldModify(int n) {
        qdx::seams::SetReplyWaitHook(
            [this, n](qdx::seams::ReplyWait w, int attempt, qdx::seams::WaitPoint p) {
                // The order of the conditions matters: the counter goes up only for the beginning
                // of a modify's first attempt, so retries and other kinds of request do not shift
                // the numbering. With n = 2 the first modify makes it 1 and passes through, the
                // second makes it 2 and is held.
                if (w != qdx::seams::ReplyWait::kModify || p != qdx::seams::WaitPoint::kBegin ||
                    attempt != 0 || ++seen_ != n) {
                    return;
                }
                held_ = true;
                // The limit lets the library's thread go on by itself after 30 seconds if a test
                // never gets to Release. It is longer than the 20 seconds the tests wait for
                // Held(), so the hold cannot run out while they are still waiting for it to begin.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!released_ && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }
    // Releasing first lets a thread still in the hook's loop leave at its next check, about a
    // millisecond later, where it would otherwise stay until the 30 seconds are up. The hook
    // captures this object, so it must not stay installed after it.
    ~HeldModify() {
        Release();
        qdx::seams::SetReplyWaitHook(nullptr);
    }
    // The installed hook points at this very object. A copy would have flags the hook never looks
    // at, and its destructor would take the hook away from the original.
    HeldModify(const HeldModify&) = delete;
    HeldModify& operator=(const HeldModify&) = delete;
    // Tells that the hold has begun, not that it still lasts: the flag stays true after Release.
    bool Held() const { return held_; }
    // One way and repeatable: the tests call it at the moment they need, and the destructor calls
    // it again.
    void Release() { released_ = true; }

  private:
    // Atomic, like the two flags below, because the library's thread and the GUI thread both use
    // them without a lock.
    std::atomic<int> seen_{0};
    std::atomic<bool> held_{false};
    std::atomic<bool> released_{false};
};

// The outcomes of the journal's lines for one action and serial, in order.
std::vector<std::string> JournalOutcomes(const std::vector<std::string>& journal,
                                         const std::string& action, const std::string& serial) {
    std::vector<std::string> out;
    for (const std::string& line : journal) {
        // JournalText gives an optional, and an empty one equals no string, not even "". A line
        // that lacks the action or the serial is therefore passed over, whatever the caller asks
        // for.
        if (qdx::core::JournalText(line, "action") == action &&
            qdx::core::JournalText(line, "serial") == serial) {
            // A matching line without an outcome is kept as "?", so that it spoils the comparison
            // with the expected list instead of dropping out unseen.
            out.push_back(qdx::core::JournalText(line, "outcome").value_or("?"));
        }
    }
    return out;
}

// Counts what one camera took in, by message code, since the last ClearReceived.
std::size_t Received(const Fleet& fleet, std::size_t i, std::uint32_t code) {
    std::size_t n = 0;
    for (const qdx::sim::Receipt& r : fleet.Received(i)) {
        // The whole && expression is the condition of the ?:, so the code is read only from
        // messages of at least 16 bytes, and shorter ones count as 0.
        n += r.bytes.size() >= 16 && qdx::wire::ReadCode(r.bytes.data()) == code ? 1 : 0;
    }
    return n;
}

// Adds up receipts over the whole fleet, so one request heard by three cameras would count as
// three. The tests only compare the sum with zero, to show that nothing went out. MSG_UC_MODIFY is
// not included; Received serves for that.
std::size_t Modifies(const Fleet& fleet) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        for (const qdx::sim::Receipt& r : fleet.Received(i)) {
            if (r.bytes.size() >= 16 && qdx::wire::ReadCode(r.bytes.data()) == MSG_MC_MODIFY) {
                ++n;
            }
        }
    }
    return n;
}

// A batch's outcomes rest on the library's modify waits: at their whole length
// (a second an attempt) a camera thread that a loaded machine runs late still
// answers within them, where at the test's time divisor it may not. An answered
// modify ends at its answer; only a silent camera costs the three seconds.
void ModifyWaitsAtWholeLength() {
    // Overrides the divisor of 20 that init sets, under which a wait of one second would last 50
    // ms. It has to be called before the first modify of a test; cleanup and the next init put the
    // usual values back.
    qdx::seams::SetTimeDivisor(1);
}

}  // namespace

// Each test builds its own main window and fills the list either with made-up records through
// List, where no camera need exist, or from a running Fleet through ListCameras. Dialogs are
// driven inside OnModal, which takes the steps to do in the open dialog and the call that opens
// it; results wanted after the dialog has closed are copied into locals there. What happened is
// then read from three places: the recorded boxes, the messages and addresses of the simulated
// cameras, and the journal file.
class FleetWindowTest : public QObject {
    Q_OBJECT

  private:
    // Texts of the plain message boxes, in order, without their titles. Tests with several passes
    // clear it themselves, since init does so only once per test.
    std::vector<std::string> shown_;
    std::vector<std::string> asked_;
    // The reply given to every question box. init does not reset it, so it carries over from the
    // test before; a test that expects a question sets it first.
    bool answer_ = true;
    // One directory for the whole run. It holds the journal, which init deletes before each test,
    // and the files the export test writes.
    QTemporaryDir state_;

  private slots:
    // Qt Test calls this before every test slot and cleanup after it, also when the slot has
    // failed.
    void init() {
        qdx::test::g_clockSpeed = 10;
        qdx::ui::WindowTimers::SetPeriodDivisor(0);
        qdx::seams::SetTimeDivisor(20);
        shown_.clear();
        asked_.clear();
        // The journal goes below this directory, so the tests neither read nor add to the one of
        // the user running them.
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
        // Tests compare whole line counts, such as 2 after one modify or 11 after a batch, and so
        // need to start without a journal.
        QFile::remove(state_.filePath("qdx/journal.jsonl"));
        // A real box would wait for a click that never comes. With the handler set, the call
        // returns at once and leaves its text for the test to compare.
        qdx::ui::MessageBox::SetAnswer(
            [this](const std::string&, const std::string& text) { shown_.push_back(text); });
        qdx::ui::MessageBox::SetAskAnswer([this](const std::string&, const std::string& text) {
            asked_.push_back(text);
            return answer_;
        });
        CBatchDlg::SetConfirmWaitMs(1500);
    }
    // A failing QVERIFY returns from the test at once and skips the resets at its end. The
    // handlers and hooks capture locals of the tests by reference, so they are taken out here as
    // well, before another test can call them.
    void cleanup() {
        qdx::ui::MessageBox::SetAnswer({});
        qdx::ui::MessageBox::SetAskAnswer({});
        qdx::ui::SetSaveFileHandler({});
        qdx::seams::SetReplyWaitHook(nullptr);
        qdx::seams::SetTimeDivisor(1);
    }

    void SharedAddressesAndDuplicateSerialsAreMarked() {
        CMainDlg dlg;
        // The copied slots make two different conflicts: rows 0 and 1 share an address, while the
        // fourth camera has row 2's serial with a MAC of its own.
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(4, kFirst);
        // Row 1 reports row 0's address; the fourth camera row 2's serial.
        std::memcpy(setups[1].info.NetIpAddr, setups[0].info.NetIpAddr, 16);
        std::memcpy(setups[3].info.strSerialNo, setups[2].info.strSerialNo, 106);
        for (const auto& s : setups) {
            List(dlg, s.info);
        }
        // Four records give three rows: a record with a serial already listed joins that serial's
        // row instead of adding one.
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{3});
        QAbstractItemModel* model = ListView(dlg)->model();
        const auto serial = [&](int r) {
            return model->index(r, qdx::core::kColumnSerial).data().toString();
        };
        // Columns 0, 3 and 7 stand for the whole row, since the mark colours every cell and not
        // just the address or the serial. Row 2 has the same colour for its repeated serial as
        // rows 0 and 1 for their shared address.
        for (int col : {0, 3, 7}) {
            QCOMPARE(model->index(0, col).data(Qt::BackgroundRole).value<QColor>(),
                     qdx::ui::MarkColour());
            QCOMPARE(model->index(1, col).data(Qt::BackgroundRole).value<QColor>(),
                     qdx::ui::MarkColour());
            QCOMPARE(model->index(2, col).data(Qt::BackgroundRole).value<QColor>(),
                     qdx::ui::MarkColour());
        }
        // Each of the two rows names the other one's serial, so that the user can find the partner
        // from either side.
        QVERIFY(model->index(0, 1).data(Qt::ToolTipRole).toString().contains(serial(1)));
        QVERIFY(model->index(1, 1).data(Qt::ToolTipRole).toString().contains(serial(0)));
        // A MAC written with colons has 17 characters, 6 pairs and 5 separators. The fourth camera
        // has no row of its own, so row 2's tooltip is where its MAC appears.
        const QString mac3 = QString::fromUtf8(SlotText(setups[3].info.NetMacAddr).data(), 17);
        QVERIFY(model->index(2, 1).data(Qt::ToolTipRole).toString().contains(mac3));
        // An unmarked row has neither.
        DeviceInfo lone = qdx::sim::MakeCameraSetups(1, "198.19.250.40")[0].info;
        List(dlg, lone);
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{4});
        // The model must return an invalid QVariant here, not a white brush or an empty string:
        // that is how a view is told to use its defaults.
        QVERIFY(!model->index(3, 1).data(Qt::BackgroundRole).isValid());
        QVERIFY(!model->index(3, 1).data(Qt::ToolTipRole).isValid());
        // The status counts rows, not records heard: five records were listed by now, and the text
        // says 4 devices.
        QCOMPARE(dlg.StatusText(), QStringLiteral("共 4 台设备"));
    }

    void CameraTextsInTheConflictTooltipAreShownAsWritten() {
        // What a tooltip shows of its text: Qt renders a text that looks like
        // markup as rich text.
        const auto shown = [](const QString& tip) {
            // Qt shows such a text letter by letter, so it is already what the user sees.
            if (!Qt::mightBeRichText(tip)) {
                return tip;
            }
            QTextDocument doc;
            doc.setHtml(tip);
            QString text = doc.toPlainText();
            // A line break inside a paragraph is U+2028 in a QTextDocument. Turned into a newline,
            // it compares equal to the newline between the two marks in the expected text.
            text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            return text;
        };
        // Put into markup without escaping, each of these would show as something else: the second
        // would lose its tags and read QS-1, the third would read "a & b", and the last would fall
        // into two lines. The test wants them back character for character.
        const char* hostile[] = {
            "<img src=x width=2000 height=2000>",
            "<b>QS-1</b>",
            "a &amp; b",
            "<qt>plain?",
            "x<br>y",
        };
        for (const char* serial : hostile) {
            CMainDlg dlg;
            std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(2, kFirst);
            std::memcpy(setups[1].info.NetIpAddr, setups[0].info.NetIpAddr, 16);
            qdx::wire::PutSlotText(setups[1].info.strSerialNo, serial);
            // Heard from a second MAC too: both marks, two lines.
            DeviceInfo again = setups[0].info;
            // The same camera record with another MAC text, itself written as markup, so that the
            // second line of the tooltip is tested for escaping too.
            qdx::wire::PutSlotText(again.NetMacAddr, "<i>02:58:3A</i>");
            List(dlg, setups[0].info);
            List(dlg, setups[1].info);
            List(dlg, again);
            QTRY_COMPARE(dlg.Rows().size(), std::size_t{2});
            // Two rows are there as soon as the second record is in, before the repeated serial
            // need have been taken in. The tooltip is complete only once the other MAC is noted,
            // hence this second wait.
            QTRY_VERIFY(dlg.Rows().MarksOf(0).otherMacs.size() == 1);
            QAbstractItemModel* model = ListView(dlg)->model();
            const QString tip = shown(model->index(0, 1).data(Qt::ToolTipRole).toString());
            // Both marks appear, the address conflict first and the repeated serial on the next
            // line.
            QCOMPARE(tip, QString::fromUtf8("IP地址冲突：与 ") + QString::fromUtf8(serial) +
                              QString::fromUtf8(" 使用同一IP地址\n序列号重复：此序列号还从MAC地址 "
                                                "<i>02:58:3A</i> 应答"));
            // Row 1 has only the address conflict, so its tooltip is a single line. It is read
            // from column 5, which shows that the tooltip belongs to the row and not to one
            // column.
            QCOMPARE(shown(model->index(1, 5).data(Qt::ToolTipRole).toString()),
                     QString::fromUtf8("IP地址冲突：与 ") +
                         QString::fromUtf8(SlotText(setups[0].info.strSerialNo).data()) +
                         QString::fromUtf8(" 使用同一IP地址"));
        }
    }

    void AnAddressAnotherCameraHoldsIsAskedFirst() {
        Fleet fleet(qdx::sim::MakeCameraSetups(2, kFirst));
        CMainDlg dlg;
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 2));
        const std::string other(SlotText(fleet.Record(1).strSerialNo));
        qdx::test::BeginReplyWaitsOnceAnswered(fleet);
        // Declining has to come first: it must leave the fleet untouched, which can be checked
        // with a count of zero only while no modify has been sent. Agreeing then moves camera 0.
        for (bool goOn : {false, true}) {
            answer_ = goOn;
            asked_.clear();
            bool stayedOpen = false;
            OnModal<CParamDlg>(
                [&](CParamDlg& d) {
                    d.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("1008"))
                        ->setText(QStringLiteral("198.19.250.2"));
                    QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1016")),
                                      Qt::LeftButton);
                    // Read straight after the click, because the question is answered within it. A
                    // declined question leaves the dialog open for another address, and the test
                    // must then close it so that OnListDblClk returns.
                    stayedOpen = d.isVisible();
                    if (stayedOpen) {
                        d.reject();
                    }
                },
                [&] { dlg.OnListDblClk(0); });
            // One question per pass, which names both the address and the serial of the camera
            // that holds it.
            QCOMPARE(asked_.size(), std::size_t{1});
            QVERIFY(asked_[0].find("198.19.250.2") != std::string::npos);
            QVERIFY(asked_[0].find(other) != std::string::npos);
            QCOMPARE(stayedOpen, !goOn);
            if (!goOn) {
                QCOMPARE(Modifies(fleet), std::size_t{0});
            }
        }
        // The simulated camera takes the address although camera 1 has it too; after a yes the
        // program sends the change as asked.
        QTRY_COMPARE(SlotText(fleet.Record(0).NetIpAddr), std::string_view("198.19.250.2"));
        // The journal has the change as sent, then with its outcome. The
        // camera takes its new address before its answer is read, so the
        // outcome may come a little after the address is seen.
        QTRY_COMPARE(qdx::core::Journal::ReadLines(qdx::core::JournalPath()).size(),
                     std::size_t{2});
        const std::vector<std::string> lines =
            qdx::core::Journal::ReadLines(qdx::core::JournalPath());
        QVERIFY2(qdx::core::JournalText(lines[0], "outcome") == "sent", lines[0].c_str());
        const std::string& line = lines[1];
        // Searches the raw line where JournalText would only give values: this pins the written
        // form as well, with its key order, no spaces after the colons, and ip as the first key
        // under after.
        QVERIFY(line.find("\"program\":\"orvelle\",\"action\":\"modify\"") != std::string::npos);
        QVERIFY2(line.find("\"outcome\":\"acknowledged\"") != std::string::npos, line.c_str());
        QVERIFY(line.find("\"after\":{\"ip\":\"198.19.250.2\"") != std::string::npos);
    }

    void AHeldAddressIsAskedAfterAFailedGatewayCheckToo() {
        Fleet fleet(qdx::sim::MakeCameraSetups(2, kFirst));
        CMainDlg dlg;
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 2));
        const std::string other(SlotText(fleet.Record(1).strSerialNo));
        struct Case {
            const char* what;
            bool macMode;  // the second 确定 in MAC mode
        };
        // Both cases fail the first press on the gateway and then press again, the second time in
        // network mode or in MAC mode. The refused press must not use up the question about the
        // address.
        for (const Case& c : {Case{"network mode", false}, Case{"then MAC mode", true}}) {
            answer_ = false;
            asked_.clear();
            shown_.clear();
            bool stayedOpen = false;
            OnModal<CParamDlg>(
                [&](CParamDlg& d) {
                    auto* confirm = d.findChild<QPushButton*>(QStringLiteral("1016"));
                    d.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("1008"))
                        ->setText(QStringLiteral("198.19.250.2"));
                    d.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("1009"))
                        ->setText(QStringLiteral("198.19.250.9"));
                    QTest::mouseClick(confirm, Qt::LeftButton);  // the gateway is refused
                    d.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("1009"))
                        ->setText(QStringLiteral("198.19.250.1"));
                    if (c.macMode) {
                        auto* box = d.findChild<QCheckBox*>(QStringLiteral("1029"));
                        // A checkbox reacts only over its indicator and label, and the middle of a
                        // wide one may lie outside both. Six pixels from the left edge is on the
                        // indicator.
                        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
                    }
                    QTest::mouseClick(confirm, Qt::LeftButton);
                    stayedOpen = d.isVisible();
                    d.reject();
                },
                [&] { dlg.OnListDblClk(0); });
            QVERIFY2(shown_ == std::vector<std::string>{"默认网关设置错误！"}, c.what);
            // Two presses but one question: the wrong gateway ends the first press before the
            // address is looked at.
            QVERIFY2(asked_.size() == 1, c.what);
            QVERIFY2(asked_[0].find("198.19.250.2") != std::string::npos, c.what);
            QVERIFY2(asked_[0].find(other) != std::string::npos, c.what);
            QVERIFY2(stayedOpen, c.what);
        }
        // Gives a request sent by mistake time to reach a camera, without which the zero below
        // could merely be early.
        QTest::qWait(30);
        QCOMPARE(Modifies(fleet), std::size_t{0});
        // The address is compared as well, since it would show a change made by either kind of
        // modify message.
        QCOMPARE(SlotText(fleet.Record(0).NetIpAddr), std::string_view(kFirst));
    }

    void RequestsToAnAddressSeveralCamerasHoldAreAskedFirst() {
        Fleet fleet(qdx::sim::MakeCameraSetups(3, kFirst));
        CMainDlg dlg;
        const qdx::ContextPtr ctx = qdx::LookupContext(dlg.Context());
        dlg.show();
        // Camera 1 is listed with camera 0's address (it answered from there).
        DeviceInfo second = fleet.Record(1);
        std::memcpy(second.NetIpAddr, fleet.Record(0).NetIpAddr, sizeof second.NetIpAddr);
        List(dlg, fleet.Record(0));
        List(dlg, second);
        List(dlg, fleet.Record(2));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{3});
        const std::string serial0(SlotText(fleet.Record(0).strSerialNo));
        const std::string serial1(SlotText(fleet.Record(1).strSerialNo));
        QAbstractItemModel* model = ListView(dlg)->model();
        struct Case {
            const char* what;
            int button;
            int row;
            bool answer;
            bool asked;
            std::uint32_t code;  // what the camera at the row's address gets
            std::size_t camera;
            bool sent;
        };
        // In the first case row 1 is ticked and the question declined, so camera 0 must get no
        // reboot. In the last, row 2 has an address to itself: nothing is asked, and the request
        // goes out although the prepared answer is no.
        const Case cases[] = {
            {"重启, declined", 1004, 1, false, true, MSG_REBOOT, 0, false},
            {"恢复设置, declined", 1003, 0, false, true, MSG_RESET, 0, false},
            {"重启, agreed", 1004, 1, true, true, MSG_REBOOT, 0, true},
            {"恢复设置, agreed", 1003, 0, true, true, MSG_RESET, 0, true},
            {"重启, an address of its own", 1004, 2, false, false, MSG_REBOOT, 2, true},
        };
        for (const Case& c : cases) {
            // Receipts and questions are cleared for each case, because the same camera and code
            // come up twice, first declined and then agreed.
            fleet.ClearReceived();
            asked_.clear();
            answer_ = c.answer;
            for (int r = 0; r < 3; ++r) {
                model->setData(model->index(r, 0), r == c.row ? Qt::Checked : Qt::Unchecked,
                               Qt::CheckStateRole);
            }
            QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(c.button)),
                              Qt::LeftButton);
            QVERIFY2(asked_.size() == (c.asked ? 1u : 0u), c.what);
            if (c.asked) {
                // The question lists every camera at the address in row order, whichever of them
                // is ticked: row 0 and row 1 lead to the same text.
                QVERIFY2(asked_[0].find("198.19.250.1由2台设备共用：" + serial0 + ", " + serial1) !=
                             std::string::npos,
                         asked_[0].c_str());
            }
            // The next case starts only when the library is done with this one; a request still
            // running would mix with the next one's receipts.
            QVERIFY2(QTest::qWaitFor(
                         [&] { return ctx->rebootBusy.load() == 0 && ctx->resetBusy.load() == 0; },
                         20000),
                     c.what);
            if (c.sent) {
                QVERIFY2(fleet.WaitFor([&] { return Received(fleet, c.camera, c.code) > 0; }),
                         c.what);
            } else {
                QTest::qWait(30);
                QVERIFY2(Received(fleet, c.camera, c.code) == 0, c.what);
            }
            // The other cameras must have got nothing, above all camera 1, whose row is the one
            // ticked in the reboot cases.
            for (std::size_t cam = 0; cam < 3; ++cam) {
                if (cam != c.camera) {
                    QVERIFY2(Received(fleet, cam, c.code) == 0, c.what);
                }
            }
        }

        // A MAC-mode edit goes to that address too.
        for (bool agree : {false, true}) {
            fleet.ClearReceived();
            asked_.clear();
            answer_ = agree;
            OnModal<CParamDlg>(
                [&](CParamDlg& d) {
                    auto* box = d.findChild<QCheckBox*>(QStringLiteral("1029"));
                    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
                    d.findChild<QLineEdit*>(QStringLiteral("1028"))
                        ->setText(QStringLiteral("QS-RENAMED"));
                    QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1016")),
                                      Qt::LeftButton);
                },
                [&] { dlg.OnListDblClk(1); });
            QCOMPARE(asked_.size(), std::size_t{1});
            QVERIFY(asked_[0].find("参数修改请求") != std::string::npos);
            if (agree) {
                QVERIFY(fleet.WaitFor([&] { return Received(fleet, 0, MSG_UC_MODIFY) > 0; }));
            } else {
                QTest::qWait(30);
                QCOMPARE(Received(fleet, 0, MSG_UC_MODIFY), std::size_t{0});
            }
            QVERIFY(QTest::qWaitFor([&] { return ctx->modifyBusy.load() == 0; }, 20000));
        }
    }

    void ABatchOntoAGatewaysAddressIsRefused() {
        Fleet fleet(qdx::sim::MakeCameraSetups(2, kFirst));
        CMainDlg dlg;
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 2));
        QAbstractItemModel* model = ListView(dlg)->model();
        for (int r = 0; r < 2; ++r) {
            model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        }
        struct Case {
            const char* start;
            int step;
            std::size_t camera;  // the one planned onto its gateway's address
            const char* ip;
            bool leaves;  // the run leaves the start's subnet on the way
        };
        const Case cases[] = {
            {"198.19.251.1", 1, 0, "198.19.251.1", false},
            // Running on into the next subnet, onto its .1.
            {"198.19.251.254", 3, 1, "198.19.252.1", true},
        };
        for (const Case& c : cases) {
            shown_.clear();
            std::vector<std::vector<std::string>> problems;
            bool started = true;
            OnModal<CBatchDlg>(
                [&](CBatchDlg& b) {
                    b.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("batchStart"))
                        ->setText(QString::fromUtf8(c.start));
                    b.findChild<QSpinBox*>(QStringLiteral("batchStep"))->setValue(c.step);
                    // Replan works the changes out again from the fields, so both have to be set
                    // before it. The problems are known from the plan alone, before anything is
                    // started.
                    b.Replan();
                    for (const auto& change : b.Changes()) {
                        problems.push_back(change.problems);
                    }
                    b.OnStart();
                    // One camera with a problem stops the whole run: the other one's change is in
                    // order, and still nothing starts.
                    started = b.Running();
                    b.reject();
                },
                [&] { dlg.OnBatchModify(); });
            const std::string message =
                std::string("IP地址") + c.ip + "是设备自己的默认网关" + c.ip + "，不能作为设备地址";
            // A run that leaves its subnet is told so as well.
            std::vector<std::string> expected;
            // The problems come in a fixed order, the subnet before the gateway, and the
            // comparison depends on it.
            if (c.leaves) {
                expected.push_back(std::string("IP地址") + c.ip + "不在起始地址" + c.start +
                                   "的子网198.19.251.0/255.255.255.0内");
            }
            expected.push_back(message);
            QCOMPARE(problems.size(), std::size_t{2});
            QCOMPARE(problems[c.camera], expected);
            // With two cameras, 1 - camera is the other one: 0 gives 1 and 1 gives 0.
            QVERIFY(problems[1 - c.camera].empty());
            QVERIFY(!started);
            QCOMPARE(shown_.size(), std::size_t{1});
            std::string listed;
            // The box has one line for each problem, led by the camera's serial, so in the second
            // case the same serial comes twice. The last line has no newline after it; it is
            // recognised by its address in the vector.
            for (const std::string& e : expected) {
                listed += std::string(SlotText(fleet.Record(c.camera).strSerialNo)) + "：" + e;
                listed += &e == &expected.back() ? "" : "\n";
            }
            QCOMPARE(shown_[0], "有冲突，未发送任何修改：\n" + listed);
        }
        QTest::qWait(30);
        QCOMPARE(Modifies(fleet), std::size_t{0});
    }

    void EveryOutcomeOfABatchModifyReachesTheDialog() {
        ModifyWaitsAtWholeLength();
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(3, kFirst);
        // Answers the multicast modify with the unicast reply's code.
        setups[0].faults.replyCode = MSG_UC_MODIFY_REPLY;
        Fleet fleet(std::move(setups));
        CMainDlg dlg;
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 3));
        QAbstractItemModel* model = ListView(dlg)->model();
        for (int r = 0; r < 3; ++r) {
            model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        }
        using S = qdx::core::BatchState;
        std::vector<S> states;
        std::string firstDetail;
        OnModal<CBatchDlg>(
            [&](CBatchDlg& b) {
                b.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("batchStart"))
                    ->setText(QStringLiteral("198.19.250.100"));
                b.Replan();
                b.OnStart();
                bool mended = false;
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        // Its search replies would carry that code too.
                        if (!mended && b.Changes()[0].state != S::kSent) {
                            fleet.SetFaults(0, qdx::sim::Faults{});
                            mended = true;
                        }
                        return b.Finished();
                    },
                    20000));
                // An empty detail shows that the unusual reply code counted as a plain success and
                // left no remark in the dialog.
                firstDetail = b.Changes()[0].detail;
                for (const auto& c : b.Changes()) {
                    states.push_back(c.state);
                }
                b.reject();
            },
            [&] { dlg.OnBatchModify(); });
        QCOMPARE(states, (std::vector<S>{S::kConfirmed, S::kConfirmed, S::kConfirmed}));
        QCOMPARE(firstDetail, std::string());
        // A modify sent by hand reports in a box whose text contains these words. Those of a batch
        // must not, as the dialog shows their state itself.
        for (const std::string& text : shown_) {
            QVERIFY2(text.find("参数修改") == std::string::npos, text.c_str());
        }
        const std::vector<std::string> journal =
            qdx::core::Journal::ReadLines(qdx::core::JournalPath());
        // The step is left as the dialog sets it, one address per camera, so appending i to "10"
        // gives .100, .101 and .102.
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(SlotText(fleet.Record(i).NetIpAddr),
                     std::string_view("198.19.250.10" + std::to_string(i)));
            QCOMPARE(JournalOutcomes(journal, "batch",
                                     std::string(SlotText(fleet.Record(i).strSerialNo))),
                     (std::vector<std::string>{"sent", "acknowledged", "confirmed"}));
        }
    }

    void ABatchClosedMidRunKeepsItsJournal() {
        ModifyWaitsAtWholeLength();
        Fleet fleet(qdx::sim::MakeCameraSetups(3, kFirst));
        CMainDlg dlg;
        const qdx::ContextPtr ctx = qdx::LookupContext(dlg.Context());
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 3));
        QAbstractItemModel* model = ListView(dlg)->model();
        for (int r = 0; r < 3; ++r) {
            model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        }
        HeldModify held(2);  // the second camera's answer is on its way as the dialog closes
        OnModal<CBatchDlg>(
            [&](CBatchDlg& b) {
                b.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("batchStart"))
                    ->setText(QStringLiteral("198.19.250.100"));
                b.Replan();
                b.OnStart();
                // From here the first camera is dealt with, the second has been sent its change
                // and its answer is not yet read, and the third has not been started. The checks
                // after the dialog has closed depend on exactly this point.
                QVERIFY(QTest::qWaitFor([&] { return held.Held(); }, 20000));
                QCOMPARE(b.Changes()[1].state, qdx::core::BatchState::kSent);
                b.reject();
            },
            [&] { dlg.OnBatchModify(); });
        // Released only after the dialog has gone, so the second camera's answer is read with no
        // dialog left to receive it.
        held.Release();
        // The journal is read once the library is idle and the outcome has had a moment to be
        // written; earlier the second "acknowledged" could be missing.
        QVERIFY(QTest::qWaitFor([&] { return ctx->modifyBusy.load() == 0; }, 20000));
        QTest::qWait(50);
        const std::vector<std::string> journal =
            qdx::core::Journal::ReadLines(qdx::core::JournalPath());
        const auto outcomes = [&](std::size_t i) {
            return JournalOutcomes(journal, "batch",
                                   std::string(SlotText(fleet.Record(i).strSerialNo)));
        };
        // Neither has "confirmed": that comes from the search at the end of a run, and closing the
        // dialog ended this one before it. The answer read after closing is still in the journal.
        QCOMPARE(outcomes(0), (std::vector<std::string>{"sent", "acknowledged"}));
        QCOMPARE(outcomes(1), (std::vector<std::string>{"sent", "acknowledged"}));
        // Closing stops the run between cameras: the third got no request, has no line and keeps
        // its address .3.
        QCOMPARE(outcomes(2), std::vector<std::string>{});
        QCOMPARE(SlotText(fleet.Record(1).NetIpAddr), std::string_view("198.19.250.101"));
        QCOMPARE(SlotText(fleet.Record(2).NetIpAddr), std::string_view("198.19.250.3"));
        // The dialog is gone: its outcome comes without a box.
        for (const std::string& text : shown_) {
            QVERIFY2(text.find("参数修改") == std::string::npos, text.c_str());
        }
    }

    void AWindowModifyAnsweredWhileTheBatchIsOpen() {
        ModifyWaitsAtWholeLength();
        Fleet fleet(qdx::sim::MakeCameraSetups(3, kFirst));
        CMainDlg dlg;
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 3));
        HeldModify held(1);  // the window's own modify
        OnModal<CParamDlg>(
            [&](CParamDlg& d) {
                d.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("1008"))
                    ->setText(QStringLiteral("198.19.250.50"));
                QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1016")),
                                  Qt::LeftButton);
            },
            [&] { dlg.OnListDblClk(0); });
        // The batch may be opened only when the window's modify is really under way, or the two
        // could start in the other order and the hook would hold the wrong one.
        QVERIFY(QTest::qWaitFor([&] { return held.Held(); }, 20000));
        QAbstractItemModel* model = ListView(dlg)->model();
        // Row 0 is left out because its own modify is still open. Changes()[0] in the dialog is
        // therefore row 1.
        for (int r = 1; r < 3; ++r) {
            model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        }
        using S = qdx::core::BatchState;
        std::vector<S> states;
        // Starts as a value the check below rejects, so the test cannot pass if the steps in the
        // dialog never got as far as reading it.
        S whileHeld = S::kConfirmed;
        OnModal<CBatchDlg>(
            [&](CBatchDlg& b) {
                b.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("batchStart"))
                    ->setText(QStringLiteral("198.19.250.100"));
                b.Replan();
                b.OnStart();
                // Time in which a batch that did not wait for the library would have sent its
                // first change. It must still be kPlanned afterwards, not failed.
                QTest::qWait(300);
                whileHeld = b.Changes()[0].state;  // the library is not free for it yet
                held.Release();
                QVERIFY(QTest::qWaitFor([&] { return b.Finished(); }, 20000));
                for (const auto& c : b.Changes()) {
                    states.push_back(c.state);
                }
                b.reject();
            },
            [&] { dlg.OnBatchModify(); });
        QCOMPARE(whileHeld, S::kPlanned);
        QCOMPARE(states, (std::vector<S>{S::kConfirmed, S::kConfirmed}));
        // The window's modify had its box and its journal lines.
        QCOMPARE(shown_, std::vector<std::string>{"参数修改成功"});
        const std::vector<std::string> journal =
            qdx::core::Journal::ReadLines(qdx::core::JournalPath());
        const auto serial = [&](std::size_t i) {
            return std::string(SlotText(fleet.Record(i).strSerialNo));
        };
        QCOMPARE(JournalOutcomes(journal, "modify", serial(0)),
                 (std::vector<std::string>{"sent", "acknowledged"}));
        // The two kinds of modify are kept apart by their action, so the held one must not appear
        // under "batch" although it ended during the run.
        QCOMPARE(JournalOutcomes(journal, "batch", serial(0)), std::vector<std::string>{});
        for (std::size_t i = 1; i < 3; ++i) {
            QCOMPARE(JournalOutcomes(journal, "batch", serial(i)),
                     (std::vector<std::string>{"sent", "acknowledged", "confirmed"}));
        }
        QCOMPARE(SlotText(fleet.Record(0).NetIpAddr), std::string_view("198.19.250.50"));
    }

    void EveryRequestIsJournalledBeforeItGoesOut() {
        Fleet fleet(qdx::sim::MakeCameraSetups(3, kFirst));
        CMainDlg dlg;
        const qdx::ContextPtr ctx = qdx::LookupContext(dlg.Context());
        dlg.show();
        // Row 2 is camera 2 answering from camera 1's address.
        DeviceInfo third = fleet.Record(2);
        std::memcpy(third.NetIpAddr, fleet.Record(1).NetIpAddr, sizeof third.NetIpAddr);
        List(dlg, fleet.Record(0));
        List(dlg, fleet.Record(1));
        List(dlg, third);
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{3});
        const std::string serial0(SlotText(fleet.Record(0).strSerialNo));
        QAbstractItemModel* model = ListView(dlg)->model();
        struct Case {
            const char* what;
            int button;
            int row;  // ticked, -1 none
            const char* action;
            std::string serial;
            std::string outcome;
        };
        // Every request leaves two lines. A reboot to the shared address is written with an empty
        // serial, and so is the time sync, which goes to no single camera and has "sent" in both
        // lines as nothing answers it. The edit comes last because it moves camera 0 to .60.
        const Case cases[] = {
            {"重启", 1004, 0, "reboot", serial0, "acknowledged"},
            {"恢复设置", 1003, 0, "reset", serial0, "acknowledged"},
            // Either camera at the address may be the one that answers.
            {"重启, shared address", 1004, 1, "reboot", "", "acknowledged"},
            {"时间同步", 1006, -1, "timesync", "", "sent"},
            {"修改", 1002, 0, "modify", serial0, "acknowledged"},
        };
        answer_ = true;
        for (const Case& c : cases) {
            // The journal grows from case to case, so each one is measured from its own starting
            // length.
            const std::size_t before =
                qdx::core::Journal::ReadLines(qdx::core::JournalPath()).size();
            // What the journal holds when the library starts waiting for the
            // camera's answer: the request is out by then.
            std::vector<std::string> atWait;
            std::atomic<bool> waited{false};
            const std::uint64_t replies = fleet.TotalRepliesSent();
            qdx::seams::SetReplyWaitHook(
                [&](qdx::seams::ReplyWait, int attempt, qdx::seams::WaitPoint p) {
                    // Only the first wait of the case is recorded; a later one would see the
                    // outcome line too.
                    if (attempt == 0 && p == qdx::seams::WaitPoint::kBegin && !waited) {
                        atWait = qdx::core::Journal::ReadLines(qdx::core::JournalPath());
                        // Set after the lines are stored: the test reads atWait from the GUI
                        // thread only once it has seen this flag, so the order of the two
                        // statements hands the vector over complete.
                        waited = true;
                        qdx::test::WaitForFleetReply(fleet, replies);
                    }
                });
            for (int r = 0; r < 3; ++r) {
                // For the time sync the row is -1, which matches no r, so all three rows are
                // unticked.
                model->setData(model->index(r, 0), r == c.row ? Qt::Checked : Qt::Unchecked,
                               Qt::CheckStateRole);
            }
            // Kept as a function because for the edit the click itself opens the dialog and
            // returns only when that has closed, so it has to be passed to OnModal as the opening
            // call.
            std::function<void()> press = [&] {
                QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(c.button)),
                                  Qt::LeftButton);
            };
            if (c.button == 1002) {
                OnModal<CParamDlg>(
                    [&](CParamDlg& d) {
                        d.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("1008"))
                            ->setText(QStringLiteral("198.19.250.60"));
                        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1016")),
                                          Qt::LeftButton);
                    },
                    press);
            } else {
                press();
            }
            QVERIFY2(
                QTest::qWaitFor(
                    [&] {
                        // Both conditions are needed: the second line tells that the outcome is
                        // written, and the idle counters that the library can take the next case.
                        return qdx::core::Journal::ReadLines(qdx::core::JournalPath()).size() >=
                                   before + 2 &&
                               ctx->modifyBusy.load() == 0 && ctx->rebootBusy.load() == 0 &&
                               ctx->resetBusy.load() == 0;
                    },
                    20000),
                c.what);
            // The hook refers to locals of this pass of the loop, so it goes before they do.
            qdx::seams::SetReplyWaitHook(nullptr);
            const std::vector<std::string> journal =
                qdx::core::Journal::ReadLines(qdx::core::JournalPath());
            // Exactly two, so a line written twice fails here even though the wait above would
            // accept it.
            QVERIFY2(journal.size() == before + 2, c.what);
            for (std::size_t k = before; k < journal.size(); ++k) {
                QVERIFY2(qdx::core::JournalText(journal[k], "action") == c.action, c.what);
                QVERIFY2(qdx::core::JournalText(journal[k], "serial") == c.serial,
                         journal[k].c_str());
            }
            QVERIFY2(qdx::core::JournalText(journal[before], "outcome") == "sent", c.what);
            QVERIFY2(qdx::core::JournalText(journal[before + 1], "outcome") == c.outcome,
                     journal[before + 1].c_str());
            // The time sync is left out because it waits for no reply, so the hook is not called
            // for it.
            if (c.button != 1006) {
                QVERIFY2(waited.load(), c.what);
                // One line more than before, and it says "sent": the request was written down
                // before the wait for its answer began, and the outcome was not there yet.
                QVERIFY2(atWait.size() == before + 1, c.what);
                QVERIFY2(qdx::core::JournalText(atWait.back(), "outcome") == "sent", c.what);
            }
        }
    }

    void AnAddressNoHostReachesIsRefusedInTheDialog() {
        Fleet fleet(qdx::sim::MakeCameraSetups(1, kFirst));
        CMainDlg dlg;
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 1));
        for (const char* ip : {"198.19.250.255", "198.19.250.0"}) {
            shown_.clear();
            bool stayedOpen = false;
            OnModal<CParamDlg>(
                [&](CParamDlg& d) {
                    d.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("1008"))
                        ->setText(QString::fromUtf8(ip));
                    QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("1016")),
                                      Qt::LeftButton);
                    stayedOpen = d.isVisible();
                    d.reject();
                },
                [&] { dlg.OnListDblClk(0); });
            // The refusal leaves the dialog open for a correction, and its one box names the
            // address that was typed.
            QVERIFY(stayedOpen);
            QCOMPARE(shown_.size(), std::size_t{1});
            QVERIFY(shown_[0].find(ip) != std::string::npos);
            QVERIFY(shown_[0].find("不能作为设备地址") != std::string::npos);
        }
        QCOMPARE(Modifies(fleet), std::size_t{0});
    }

    void TheListIsExportedWithItsChineseNamesAndMarks() {
        CMainDlg dlg;
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(3, kFirst);
        std::memcpy(setups[2].info.NetIpAddr, setups[1].info.NetIpAddr, 16);
        for (const auto& s : setups) {
            List(dlg, s.info);
        }
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{3});
        for (int filter : {0, 1}) {
            // The CSV path is given without an ending and the JSON path with one. The export adds
            // ".csv" to the first and must take the second as it is.
            const QString path = state_.filePath(filter == 0 ? "list" : "list.json");
            qdx::ui::SetSaveFileHandler([&](const qdx::ui::SaveFileRequest&) {
                return std::optional<qdx::ui::SaveFileChoice>({path, filter});
            });
            dlg.OnExportList();
            QFile f(filter == 0 ? path + ".csv" : path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
            const QByteArray bytes = f.readAll();
            const QString text = QString::fromUtf8(bytes);
            if (filter == 0) {
                // Checked on the raw bytes, because decoding may already remove the byte order
                // mark. The next line copes with either result, so that the header starts at its
                // first letter.
                QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
                const QString body = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
                const QStringList lines = body.split("\r\n", Qt::SkipEmptyParts);
                // A header and three cameras, with lines ending in CR LF. lines[1] is therefore
                // the first camera, one off from the row numbers.
                QCOMPARE(lines.size(), 4);
                QVERIFY(lines[0].startsWith(QString::fromUtf8("ID,IP地址,设备名称,默认网关")));
                QVERIFY(lines[0].endsWith(QString::fromUtf8("IP冲突,序列号重复")));
                // The commas on both sides show that the name fills a cell of its own, neither
                // quoted nor joined to a neighbour.
                QVERIFY(lines[1].contains(QString::fromUtf8(",摄像机1,")));
                const QString serial3 =
                    QString::fromUtf8(SlotText(setups[2].info.strSerialNo).data());
                QVERIFY(lines[2].contains(serial3));  // row 2 names row 3 as sharing its IP
            } else {
                QVERIFY(text.startsWith("[\n"));
                QVERIFY(text.contains(QString::fromUtf8("\"name\":\"摄像机3\"")));
                // The quote after the bracket means that the list holds at least one serial; an
                // empty one would read "[]".
                QVERIFY(text.contains("\"same_ip\":[\""));
            }
            // The path as the system writes paths (backslashes on Windows).
            const QString written = QDir::toNativeSeparators(filter == 0 ? path + ".csv" : path);
            // Only the last box is compared, since both passes of the loop add theirs to the same
            // list.
            QCOMPARE(shown_.back(), "已导出 3 台设备到 " + written.toStdString());
        }
    }

    void NoBrowserToStartIsSaid() {
        CMainDlg dlg;
        List(dlg, qdx::sim::MakeCameraSetups(1, kFirst)[0].info);
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{1});
        ListView(dlg)->model()->setData(ListView(dlg)->model()->index(0, 0), Qt::Checked,
                                        Qt::CheckStateRole);
        // A path with no program behind it makes the start fail at once. The variable is removed
        // again straight after the call, so that it does not reach later tests in this process.
        qputenv("BROWSER", "/nonexistent/browser");
        dlg.OnOpenWebPage();
        qunsetenv("BROWSER");
        QCOMPARE(shown_.size(), std::size_t{1});
        // The text must begin with the failure and also name the command that could not be
        // started.
        QVERIFY(shown_[0].find("无法启动浏览器") == 0);
        QVERIFY(shown_[0].find("/nonexistent/browser") != std::string::npos);
    }

    void QtsOwnDialogsSpeakChinese() {
        QVERIFY(qdx::ui::InstallQtTranslations());
        // This context and word are Qt's own, used for its standard buttons, and not a text of
        // this program. The lookup therefore succeeds only if Qt's translation is loaded too.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                 QString::fromUtf8("取消"));
    }

    void BatchAddressingRunsThroughItsStates() {
        ModifyWaitsAtWholeLength();
        std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(4, kFirst);
        // Camera 2 never answers a modify, so its change runs through all the attempts and fails,
        // while the camera after it must still get its turn.
        setups[2].faults.silentTo = {MSG_MC_MODIFY};
        Fleet fleet(std::move(setups));
        CMainDlg dlg;
        dlg.show();
        QVERIFY(ListCameras(dlg, fleet, 4));
        QAbstractItemModel* model = ListView(dlg)->model();
        for (int r = 0; r < 4; ++r) {
            model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        }
        std::vector<qdx::core::BatchState> states;
        std::vector<std::string> planned;
        bool refusedWhileHeld = false;
        OnModal<CBatchDlg>(
            [&](CBatchDlg& b) {
                auto* start = b.findChild<qdx::ui::Ipv4Field*>(QStringLiteral("batchStart"));
                // First onto addresses the list holds: refused, nothing sent.
                start->setText(QStringLiteral("198.19.250.2"));
                b.Replan();
                b.OnStart();
                // Starting at .2 plans .2 to .5, of which the list already holds .2, .3 and .4.
                // The same dialog is then used for the proper run, so a refused start must leave
                // it ready for another.
                refusedWhileHeld = !b.Running() && Modifies(fleet) == 0;
                start->setText(QStringLiteral("198.19.250.100"));
                // With a step of 2 the four addresses are .100, .102, .104 and .106. The failing
                // camera's .104 is skipped over, not handed to the next one.
                b.findChild<QSpinBox*>(QStringLiteral("batchStep"))->setValue(2);
                b.Replan();
                for (const auto& c : b.Changes()) {
                    planned.push_back(c.newIp);
                }
                b.OnStart();
                QVERIFY(QTest::qWaitFor([&] { return b.Finished(); }, 20000));
                for (const auto& c : b.Changes()) {
                    states.push_back(c.state);
                }
                b.reject();
            },
            [&] { dlg.OnBatchModify(); });
        QVERIFY(refusedWhileHeld);
        // The first box is the refusal of the start at .2, whose text begins with the word for a
        // conflict.
        QVERIFY(!shown_.empty() && shown_.front().find("有冲突") == 0);
        QCOMPARE(planned, (std::vector<std::string>{"198.19.250.100", "198.19.250.102",
                                                    "198.19.250.104", "198.19.250.106"}));
        using S = qdx::core::BatchState;
        QCOMPARE(states, (std::vector<S>{S::kConfirmed, S::kConfirmed, S::kFailed, S::kConfirmed}));
        QCOMPARE(SlotText(fleet.Record(1).NetIpAddr), std::string_view("198.19.250.102"));
        // The camera that did not answer is still at its old address, in agreement with kFailed.
        QCOMPARE(SlotText(fleet.Record(2).NetIpAddr), std::string_view("198.19.250.3"));
        // No outcome box for the batch's modifies: the dialog shows them.
        for (const std::string& s : shown_) {
            QVERIFY(s.find("参数修改") == std::string::npos);
        }
        // Each camera's lines: sent before the change went out, then what the
        // camera answered, then what the search found.
        const std::vector<std::string> journal =
            qdx::core::Journal::ReadLines(qdx::core::JournalPath());
        const std::vector<std::vector<std::string>> expected = {
            {"sent", "acknowledged", "confirmed"},
            {"sent", "acknowledged", "confirmed"},
            {"sent", "failed"},
            {"sent", "acknowledged", "confirmed"},
        };
        for (std::size_t i = 0; i < 4; ++i) {
            QCOMPARE(JournalOutcomes(journal, "batch",
                                     std::string(SlotText(fleet.Record(i).strSerialNo))),
                     expected[i]);
        }
        // 3 + 3 + 2 + 3 lines. The total also shows that the refused first start wrote nothing and
        // that no line was filed under another action or serial.
        QCOMPARE(journal.size(), std::size_t{11});
    }
};

QDX_GUI_TEST_MAIN(FleetWindowTest)
#include "fleet_window_test.moc"
