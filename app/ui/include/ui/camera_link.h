// Orvelle's one link to the library. It owns the context from Startup to
// Cleanup, receives every event the library raises, keeps the requests that
// wait for their outcome together with their journal lines (the "sent" line
// before a change goes out, the outcome's line after), and hands each outcome
// to whoever asked for it. The windows make every library call through it.
//
// Threads. The library raises its events on worker threads of its own,
// several at once (qdxnet.h). What reaches the window's thread goes there as
// a queued call on this object, which lives on that thread:
//   - a search reply is copied once into the result queue; the one that finds
//     it empty posts a call. On the window's thread that call takes a slice
//     of the queue (model::kIntakeSlice replies at most), and posts the next
//     slice's call while replies are left, so that input, paints and timers
//     run between slices. Each reply taken goes to SearchReply's subscribers
//     first (the batch dialog's confirming search), then to the list, which
//     takes it over, a slice's rows in one insertion. The upgrade dialog's restart
//     check hears the replies' addresses through the tap at once, on the
//     worker, so that a verdict right after the search has them all;
//   - the outcome of a batch dialog's change is journalled on the worker and
//     sent on as BatchModifyOutcome, queued;
//   - every other outcome is journalled on the worker and shown in a box that
//     the window's thread opens while the worker waits for it to be closed.
// Upgrade reports go from the library straight to the callback given with the
// request (the upgrade dialog's own), which hands them to its thread.
//
// Lifetimes. Stop (and the destructor) first closes the boxes, letting every
// waiting worker go, then calls Cleanup: no event starts after it has
// returned, and one still running on a worker is waited for, 3 s at most.
// Queued calls still pending when this object goes are dropped with it; those
// for a dialog are dropped when the dialog goes.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/batch_plan.h"
#include "core/journal.h"
#include "model/result_queue.h"
#include "model/search_reply_tap.h"
#include "qdxnet.h"
#include "ui/device_list_model.h"
#include "ui/event_boxes.h"

namespace qdx::ui {

class CameraLink : public QObject {
    Q_OBJECT

  public:
    // The camera a request goes to, as the journal names it: serial and MAC
    // stay empty where several listed cameras hold the address, and detail
    // then says so.
    struct Target {
        std::string ip, serial, mac, detail;
    };

    // The library clears a modify's single-flight flag right after its
    // outcome event has returned: the next modify waits this long.
    static constexpr int kModifySettleMs = 100;

    // window: where a journal that cannot be written is said.
    explicit CameraLink(QWidget* window);
    ~CameraLink() override;
    CameraLink(const CameraLink&) = delete;
    CameraLink& operator=(const CameraLink&) = delete;

    // Startup with the callback the library raises every event through and
    // its user pointer; the callback hands each event to OnEvent.
    void Start(EventCallback callback, void* user);
    // Boxes closed, workers let go, Cleanup, the queued replies freed. Once.
    void Stop();
    SearchContext* Context() const { return m_context; }

    // The list that takes the search replies over (window's thread).
    void SetReplyList(DeviceListModel* list) { m_list = list; }
    // Window's thread: every reply queued so far, in arrival order, to the
    // subscribers and then to the list, slice after slice without a pause.
    // Gives the number listed.
    std::size_t DrainSearchReplies();
    // Window's thread: one slice of the queue, as the posted call takes it;
    // while replies are left, the next slice's call is posted. Gives the
    // number listed.
    std::size_t DrainSearchSlice();
    std::size_t QueuedReplies() const { return m_replies.Count(); }
    // The restart check's ears: the addresses of the replies heard while the
    // attachment lives, on the worker that reports them.
    model::SearchReplyTap& ReplyTap() { return m_tap; }

    // The requests (window's thread).
    void Search();
    // The window's edit: after is sent by multicast (target empty) or to the
    // address in target; unicast names the camera there. Nothing is sent
    // while the last modify still waits for its outcome.
    void Modify(const DeviceInfo& before, const DeviceInfo& after, const char* target,
                const std::optional<Target>& unicast);
    // Reboot or reset of the camera at address (the record's text), which the
    // journal names as camera. False: the last one still runs and the library
    // would ignore this one; nothing was sent.
    bool Reboot(const std::string& address, const Target& camera);
    bool Reset(const std::string& address, const Target& camera);
    void TimeSync();
    // A batch dialog's change, by multicast. False: nothing sent, since a
    // modify of the window holds the library (until its box has been closed
    // and a moment after) or the last change still waits for its outcome.
    bool SendBatchModify(const core::BatchChange& change);
    // The batch change sent last had no outcome in time: journalled as lost.
    void AbandonBatchModify();
    // The batch dialog's verdict on one change after its confirming search.
    void JournalBatchVerdict(const core::BatchChange& change);
    // The upgrade request and the end of every job of the context.
    void Upgrade(const std::string& packagePath, const UpgradeTargetList* targets,
                 UpgradeCallback callback, void* user);
    void CleanUpgrades();
    // A journal line of Orvelle's, from any thread.
    void Journal(core::JournalEntry entry) const;

    // Library threads: one event, as the library raised it.
    void OnEvent(std::int32_t code, void* data);

    // What tests look at.
    std::size_t EventBoxesWaiting() const { return m_eventBoxes.Waiting(); }
    std::size_t ModifyRecordsKept() const { return m_modifyRecords.size(); }

  signals:
    // Window's thread, each search reply taken off the queue, listed or not.
    void SearchReply(const DeviceInfo& record);
    // Window's thread, after each slice that listed rows: once per slice.
    void SearchRepliesListed(std::size_t added);
    // Queued to the window's thread: the outcome code of a batch change.
    void BatchModifyOutcome(int code);

  private:
    struct PendingChange {
        DeviceInfo before{};
        DeviceInfo after{};
        // Sent by the batch dialog: its outcome goes there, without a box.
        bool batch = false;
        Target camera;
    };
    // The box of an outcome on the worker's thread; returns once it has been
    // closed.
    void ShowEventMessage(std::int32_t code);
    // The outcome's journal line; its request's pending entry taken. True
    // when the outcome was a batch dialog's change.
    bool JournalOutcome(std::int32_t code);
    // Reboot (true) or reset of one camera.
    bool SendToCamera(bool reboot, const std::string& address, const Target& camera);
    // Any thread: a call of DrainSearchSlice queued to this object's thread.
    void PostDrain();
    // One slice into the list, its subscribers and SearchRepliesListed.
    DeviceListModel::Intake TakeSlice();

    QPointer<QWidget> m_window;
    SearchContext* m_context = nullptr;
    bool m_stopped = false;
    DeviceListModel* m_list = nullptr;
    // Guarded by its own mutex: the library's threads append, this thread takes.
    model::ResultQueue m_replies;
    model::SearchReplyTap m_tap;
    // The records the window's modifies gave the library, each kept until the
    // outcome: the library reads a modify's record until then.
    std::vector<std::unique_ptr<DeviceInfo>> m_modifyRecords;
    // The record of the batch change in flight.
    std::unique_ptr<DeviceInfo> m_batchRecord;
    // Taken by an outcome on a library thread, set here when a request goes
    // out, with its "sent" line. The library raises an outcome for each.
    std::mutex m_pendingMutex;
    std::optional<PendingChange> m_pendingModify;
    std::optional<Target> m_pendingReboot;
    std::optional<Target> m_pendingReset;
    // A modify of the window holds the library from its request until the box
    // of its outcome has been closed (the library ignores every other modify
    // meanwhile), and a moment after; the batch dialog waits for it.
    std::atomic<bool> m_windowModifyRunning{false};
    std::atomic<std::int64_t> m_modifyFreeAtMs{0};
    EventMessageBoxes m_eventBoxes;
};

}  // namespace qdx::ui
