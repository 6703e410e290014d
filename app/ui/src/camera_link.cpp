// The link's life (Startup to Cleanup), its intake of the library's events and
// the requests that go out through it, each with its journal lines.
#include "ui/camera_link.h"

#include <QMetaObject>
#include <chrono>
#include <cstring>
#include <functional>
#include <utility>

#include "core/event_messages.h"
#include "ui/batch_texts.h"
#include "ui/device_list_model.h"
#include "ui/failure_words.h"
#include "ui/journal_view.h"
#include "ui/texts.h"
#include "wire/device_info.h"

namespace qdx::ui {
namespace {

bool IsModifyOutcome(std::int32_t code) {
    return code == MSG_UC_MODIFY_REPLY || code == MSG_MC_MODIFY_REPLY || code == EVT_MODIFY_FAILED;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CameraLink::CameraLink(QWidget* window) : QObject(nullptr), m_window(window) {}

CameraLink::~CameraLink() {
    Stop();
}

void CameraLink::Start(EventCallback callback, void* user) {
    QdxDeviceCamSearchStartup(callback, user, &m_context);
}

void CameraLink::Stop() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    // Cleanup waits for a callback in progress on another thread, so once it
    // has returned nothing appends to the queue any more; a worker waiting for
    // a box would keep it waiting for ever, so the boxes go first.
    m_eventBoxes.Close();
    QdxDeviceCamSearchCleanup(m_context);
    m_replies.Clear();
}

void CameraLink::OnEvent(std::int32_t code, void* data) {
    if (code == MSG_MC_SEARCH_REPLY) {
        if (data != nullptr) {
            m_tap.Forward(*static_cast<const DeviceInfo*>(data));
        }
        // Only the copy, the queue and, into an empty queue, the post: the
        // list belongs to the window's thread. Cleanup waits for this call, so
        // the link outlives it; a post still pending when the link goes is
        // dropped with it.
        model::HandOffSearchReply(m_replies, data, [this] { PostDrain(); });
        return;
    }
    if (IsModifyOutcome(code)) {
        bool batch = false;
        {
            std::lock_guard lock(m_pendingMutex);
            batch = m_pendingModify && m_pendingModify->batch;
        }
        if (batch) {
            // Every outcome of a batch dialog's change, whatever its code, is
            // the dialog's: it shows it in its row, no box holds the library.
            // Journalled here, so that a dialog closed meanwhile loses nothing.
            JournalOutcome(code);
            emit BatchModifyOutcome(code);
            return;
        }
    }
    ShowEventMessage(code);
}

void CameraLink::PostDrain() {
    QMetaObject::invokeMethod(
        this, [this] { DrainSearchSlice(); }, Qt::QueuedConnection);
}

DeviceListModel::Intake CameraLink::TakeSlice() {
    const DeviceListModel::Intake intake =
        m_list->TakeSlice(m_replies, model::kIntakeSlice,
                          [this](const DeviceInfo& record) { emit SearchReply(record); });
    if (intake.added > 0) {
        emit SearchRepliesListed(intake.added);
    }
    return intake;
}

std::size_t CameraLink::DrainSearchReplies() {
    if (m_list == nullptr) {
        return 0;
    }
    std::size_t added = 0;
    while (m_replies.Count() > 0) {
        added += TakeSlice().added;
    }
    return added;
}

std::size_t CameraLink::DrainSearchSlice() {
    if (m_list == nullptr) {
        return 0;
    }
    const DeviceListModel::Intake intake = TakeSlice();
    if (intake.remaining > 0) {
        // The queue was not empty when it was last looked at, so no append
        // posts for what is left: this call's turn comes again, behind
        // whatever else waits for the window.
        PostDrain();
    }
    return intake.added;
}

void CameraLink::ShowEventMessage(std::int32_t code) {
    JournalOutcome(code);
    const std::string_view message = core::EventMessage(code);
    if (message.empty()) {
        return;  // every other code, the broadcast search's replies included
    }
    std::function<void()> beforeShow;
    if (IsModifyOutcome(code)) {
        // The modify has ended. The library raises its outcome before it takes
        // the next request, and ignores every request while one runs, so no
        // record kept so far is read any more.
        beforeShow = [this] { m_modifyRecords.clear(); };
    }
    // A failure says why in a second line under the text.
    m_eventBoxes.ShowAndWait(std::string(message), EventFailureText(code).toStdString(),
                             std::move(beforeShow));
    if (IsModifyOutcome(code)) {
        // The library takes the next modify once this call has returned.
        m_modifyFreeAtMs.store(NowMs() + kModifySettleMs);
        m_windowModifyRunning.store(false);
    }
}

void CameraLink::Search() {
    QdxDeviceCamSearchMulticast(m_context);
}

void CameraLink::Modify(const DeviceInfo& before, const DeviceInfo& after, const char* target,
                        const std::optional<Target>& unicast) {
    core::JournalEntry e = core::ChangeEntry("modify", before, after);
    e.outcome = "sent";
    PendingChange pending{before, after, false, {e.ip, e.serial, e.mac, {}}};
    if (unicast) {
        // By unicast to an address, which several cameras may hold.
        e.serial = pending.camera.serial = unicast->serial;
        e.mac = unicast->mac;
        e.detail = pending.camera.detail = unicast->detail;
    }
    {
        std::lock_guard lock(m_pendingMutex);
        if (m_pendingModify) {
            // The library still runs the last modify and would ignore this one.
            return;
        }
        m_pendingModify = pending;
    }
    m_windowModifyRunning.store(true);
    m_modifyRecords.push_back(std::make_unique<DeviceInfo>(after));
    // Written before the change goes out.
    Journal(std::move(e));
    if (QdxDeviceCamSearchModify(m_context, m_modifyRecords.back().get(), target) != QDX_OK) {
        // Refused at once: no outcome event will come.
        JournalOutcome(EVT_MODIFY_FAILED);
        m_windowModifyRunning.store(false);
    }
}

bool CameraLink::Reboot(const std::string& address, const Target& camera) {
    return SendToCamera(true, address, camera);
}

bool CameraLink::Reset(const std::string& address, const Target& camera) {
    return SendToCamera(false, address, camera);
}

bool CameraLink::SendToCamera(bool reboot, const std::string& address, const Target& camera) {
    {
        std::lock_guard lock(m_pendingMutex);
        std::optional<Target>& pending = reboot ? m_pendingReboot : m_pendingReset;
        if (pending) {
            // The library still runs the last one and would ignore this one.
            return false;
        }
        pending = camera;
    }
    core::JournalEntry e;
    e.action = reboot ? "reboot" : "reset";
    e.ip = camera.ip;
    e.serial = camera.serial;
    e.mac = camera.mac;
    e.outcome = "sent";
    e.detail = camera.detail;
    Journal(std::move(e));
    const auto request = reboot ? &QdxDeviceCamSearchReboot : &QdxDeviceCamSearchReset;
    if (request(m_context, address.c_str()) != QDX_OK) {
        JournalOutcome(reboot ? EVT_REBOOT_FAILED : EVT_RESET_FAILED);
    }
    return true;
}

void CameraLink::TimeSync() {
    core::JournalEntry e;
    e.action = "timesync";
    e.outcome = "sent";
    e.detail = texts::kJournalToEveryCamera;
    Journal(std::move(e));
    if (QdxDeviceCamSearchTimeSynch(m_context) != QDX_OK) {
        JournalOutcome(EVT_TIME_SYNC_FAILED);
    }
}

bool CameraLink::SendBatchModify(const core::BatchChange& change) {
    if (m_windowModifyRunning.load() || NowMs() < m_modifyFreeAtMs.load()) {
        return false;
    }
    core::JournalEntry e = core::ChangeEntry("batch", change.before, change.after);
    e.outcome = "sent";
    {
        std::lock_guard lock(m_pendingMutex);
        if (m_pendingModify) {
            return false;  // the library still runs the last one
        }
        m_pendingModify =
            PendingChange{change.before, change.after, true, {e.ip, e.serial, e.mac, {}}};
    }
    // Written before the change goes out: a run cut short still has it.
    Journal(std::move(e));
    m_batchRecord = std::make_unique<DeviceInfo>(change.after);
    QdxDeviceCamSearchModify(m_context, m_batchRecord.get(), nullptr);
    return true;
}

void CameraLink::AbandonBatchModify() {
    std::optional<PendingChange> lost;
    {
        std::lock_guard lock(m_pendingMutex);
        if (m_pendingModify && m_pendingModify->batch) {
            lost.swap(m_pendingModify);
        }
    }
    if (lost) {
        core::JournalEntry e = core::ChangeEntry("batch", lost->before, lost->after);
        e.outcome = "failed";
        e.detail = texts::kBatchNoReply;
        Journal(std::move(e));
    }
}

void CameraLink::JournalBatchVerdict(const core::BatchChange& change) {
    core::JournalEntry e;
    e.action = "batch";
    e.before = core::FieldsOf(change.before);
    e.after = core::FieldsOf(change.after);
    e.ip = e.before->ip;
    e.serial = e.before->serial;
    e.mac = e.before->mac;
    e.outcome = change.state == core::BatchState::kConfirmed ? "confirmed" : "failed";
    e.detail = change.detail;
    Journal(std::move(e));
}

void CameraLink::Upgrade(const std::string& packagePath, const UpgradeTargetList* targets,
                         UpgradeCallback callback, void* user) {
    QdxDeviceCamSearchUpgrade(m_context, packagePath.c_str(), targets, callback, user);
}

void CameraLink::CleanUpgrades() {
    QdxDeviceCamSearchCleanGradeRes(m_context);
}

void CameraLink::Journal(core::JournalEntry entry) const {
    JournalOrvelle(std::move(entry), m_window.data());
}

bool CameraLink::JournalOutcome(std::int32_t code) {
    core::JournalEntry e;
    e.outcome = core::EventIsSuccess(code) ? "acknowledged" : "failed";
    e.detail = std::string(core::EventMessage(code));
    std::optional<Target> target;
    bool batch = false;
    {
        std::lock_guard lock(m_pendingMutex);
        if (IsModifyOutcome(code)) {
            if (!m_pendingModify) {
                return false;
            }
            const PendingChange& p = *m_pendingModify;
            batch = p.batch;
            e = core::ChangeEntry(batch ? "batch" : "modify", p.before, p.after);
            e.outcome = core::EventIsSuccess(code) ? "acknowledged" : "failed";
            e.detail = std::string(core::EventMessage(code));
            target = Target{e.ip, p.camera.serial, p.camera.serial.empty() ? std::string() : e.mac,
                            p.camera.detail};
            m_pendingModify.reset();
        } else if (code == MSG_REBOOT_REPLY || code == EVT_REBOOT_FAILED) {
            e.action = "reboot";
            target.swap(m_pendingReboot);
        } else if (code == MSG_RESET_REPLY || code == EVT_RESET_FAILED) {
            e.action = "reset";
            target.swap(m_pendingReset);
        } else if (code == EVT_TIME_SYNC_SENT || code == EVT_TIME_SYNC_FAILED) {
            // Cameras do not answer a time sync: sent is all there is to know.
            e.action = "timesync";
            e.outcome = code == EVT_TIME_SYNC_SENT ? "sent" : "failed";
        } else {
            return false;
        }
    }
    if (target) {
        e.ip = target->ip;
        e.serial = target->serial;
        e.mac = target->mac;
        if (!target->detail.empty()) {
            e.detail += texts::kJournalDetailSeparator + target->detail;
        }
    }
    Journal(std::move(e));
    return batch;
}

}  // namespace qdx::ui
