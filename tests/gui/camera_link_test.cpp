// The link between Orvelle's windows and the library: every search reply
// reaches the open dialogs once, listed or not, and the list after them; a
// batch change's outcome goes to the batch dialog as a queued signal, never
// to a box; a box's waiting worker is let go when the link stops.
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/journal.h"
#include "gui_test_support.h"
#include "samples.h"
#include "ui/camera_link.h"
#include "ui/main_dlg.h"
#include "wire/device_info.h"

using qdx::test::List;
using qdx::test::SampleRecord;
using qdx::ui::CameraLink;
using qdx::ui::CMainDlg;

namespace {

std::string Serial(const DeviceInfo& record) {
    return std::string(qdx::wire::SlotText(record.strSerialNo));
}

// The journal's lines that name this serial number: their action and outcome.
std::vector<std::string> Outcomes(const std::string& serial) {
    std::vector<std::string> out;
    for (const std::string& line : qdx::core::Journal::ReadLines(qdx::core::JournalPath())) {
        if (qdx::core::JournalText(line, "serial") == serial) {
            out.push_back(qdx::core::JournalText(line, "action").value_or("?") + " " +
                          qdx::core::JournalText(line, "outcome").value_or("?"));
        }
    }
    return out;
}

}  // namespace

class CameraLinkTest : public QObject {
    Q_OBJECT

  private slots:
    void EveryReplyReachesTheSubscribersOnceThenTheList() {
        CMainDlg dlg;
        std::vector<std::string> seen;
        QObject::connect(&dlg.Link(), &CameraLink::SearchReply, &dlg,
                         [&](const DeviceInfo& r) { seen.push_back(Serial(r)); });
        // The second "A" is not listed (its serial number is), yet the batch
        // dialog's confirming search must hear it; so must a reply whose
        // address the list refuses.
        List(dlg, SampleRecord({.ip = "198.18.0.1", .serial = "A"}));
        List(dlg, SampleRecord({.ip = "198.18.0.7", .serial = "A"}));
        List(dlg, SampleRecord({.ip = "198.18.01.5", .serial = "C"}));
        List(dlg, SampleRecord({.ip = "198.18.0.2", .serial = "B"}));
        QTRY_COMPARE(dlg.Rows().size(), std::size_t{2});
        QCoreApplication::processEvents();
        QCOMPARE(seen, (std::vector<std::string>{"A", "A", "C", "B"}));
        QCOMPARE(dlg.QueuedReplies(), std::size_t{0});
        QCOMPARE(qdx::test::Text(dlg, 0, qdx::core::kColumnIp), std::string("198.18.0.1"));
        // Once taken, a reply is not handed on again.
        dlg.OnSearchResult();
        QCOMPARE(seen.size(), std::size_t{4});
    }

    void ABatchOutcomeIsTheBatchDialogsNotABox() {
        CameraLink link(nullptr);  // never started: no request leaves
        qdx::core::BatchChange change;
        change.before = SampleRecord({.ip = "198.18.0.1", .serial = "batch-1"});
        change.after = change.before;
        std::strcpy(change.after.NetIpAddr, "198.18.0.21");
        QSignalSpy outcomes(&link, &CameraLink::BatchModifyOutcome);

        QVERIFY(link.SendBatchModify(change));
        // The library still runs it: a second change waits its turn.
        QVERIFY(!link.SendBatchModify(change));
        // The outcome comes on a library thread, as the library raises it.
        std::array<std::uint8_t, 16> header{};
        std::thread worker([&] { link.OnEvent(MSG_UC_MODIFY_REPLY, header.data()); });
        worker.join();
        QCOMPARE(link.EventBoxesWaiting(), std::size_t{0});
        QTRY_COMPARE(outcomes.count(), 1);
        QCOMPARE(outcomes.at(0).at(0).toInt(), int{MSG_UC_MODIFY_REPLY});
        QCOMPARE(Outcomes("batch-1"),
                 (std::vector<std::string>{"batch sent", "batch acknowledged"}));
        // Taken by its outcome: the next change goes out.
        QVERIFY(link.SendBatchModify(change));
        link.AbandonBatchModify();
        QCOMPARE(Outcomes("batch-1"), (std::vector<std::string>{"batch sent", "batch acknowledged",
                                                                "batch sent", "batch failed"}));
    }

    void ARequestTheLibraryRefusesIsJournalledAsFailedAtOnce() {
        CameraLink link(nullptr);  // no context: the library refuses every request
        const CameraLink::Target camera{"198.18.0.9", "reboot-1", "", ""};
        QVERIFY(link.Reboot(camera.ip, camera));
        QCOMPARE(Outcomes("reboot-1"), (std::vector<std::string>{"reboot sent", "reboot failed"}));
        // No outcome event will come for it, so the next one goes out.
        QVERIFY(link.Reboot(camera.ip, camera));
    }

    void StopLetsAWorkerWaitingForItsBoxGo() {
        CameraLink link(nullptr);
        std::array<std::uint8_t, 16> header{};
        std::thread worker([&] { link.OnEvent(MSG_REBOOT_REPLY, header.data()); });
        // Waited for without running events: the box itself is not shown yet.
        for (int i = 0; i < 3000 && link.EventBoxesWaiting() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QCOMPARE(link.EventBoxesWaiting(), std::size_t{1});
        link.Stop();
        worker.join();
        QCOMPARE(link.EventBoxesWaiting(), std::size_t{0});
        // Stopped: a box is not shown any more, and nothing waits for one.
        link.OnEvent(MSG_RESET_REPLY, header.data());
        QCOMPARE(link.EventBoxesWaiting(), std::size_t{0});
    }
};

QDX_GUI_TEST_MAIN(CameraLinkTest)
#include "camera_link_test.moc"
