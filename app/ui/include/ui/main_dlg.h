// The main window (dialog 102): the device list, the two tick boxes, the nine
// buttons and the clock. It owns the library context for as long as it lives.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/batch_plan.h"
#include "model/device_commands.h"
#include "model/result_queue.h"
#include "model/search_cycle.h"
#include "model/search_reply_tap.h"
#include "qdxnet.h"
#include "ui/device_list_model.h"
#include "ui/event_boxes.h"
#include "ui/tick_boxes.h"
#include "ui/window_timers.h"

namespace qdx::ui {

class CUpgradeDlg;
class CBatchDlg;

// Control ids; each control's object name is its id in decimal ("1008").
enum ControlId : int {
    IDD_MAIN = 102,
    IDC_SEARCH = 1001,
    IDC_MODIFY = 1002,
    IDC_RESTORE_SETTINGS = 1003,
    IDC_REBOOT = 1004,
    IDC_UPGRADE = 1005,
    IDC_TIME_SYNC = 1006,
    IDC_CLOCK = 1007,
    IDC_LIST = 1008,
    IDC_OPEN_WEB_PAGE = 1009,
    IDC_EXIT = 1010,
    IDC_SELECT_ALL = 1025,
    IDC_INVERT = 1026,
};

// Command id of the menu entry that opens the About box.
inline constexpr int IDM_ABOUTBOX = 16;

using core::TIMER_CLOCK;
using core::TIMER_SEARCH;

class CMainDlg : public QDialog {
  public:
    explicit CMainDlg(QWidget* parent = nullptr);
    // Lets every worker waiting for an event's box go (Cleanup waits for
    // them), stops the library (no event arrives after this) and frees the
    // replies still waiting.
    ~CMainDlg() override;
    CMainDlg(const CMainDlg&) = delete;
    CMainDlg& operator=(const CMainDlg&) = delete;

    // The handlers, public so that tests drive them as the framework would.
    bool OnInitDialog();
    void OnSysCommand(int id);
    void OnSearch();
    void OnTimer(int id);
    int OnSearchResult();
    void OnListColumnClick(int column);
    void OnSelectAll();
    void OnInvert();
    // "升级": the upgrade dialog over the list's cameras, run modally.
    void OnUpgrade();
    // What OnUpgrade does before the run: the dialog's table from the rows in
    // their current order (the operator is told of rows beyond its 128
    // entries), and the search replies of this window's context forwarded to
    // the dialog's restart check for as long as it lives.
    void PrepareUpgradeDialog(CUpgradeDlg& dlg);

    // The device commands. row: the row under the pointer, -1 for none.
    void OnModify();
    void OnListDblClk(int row);
    void OnRestoreSettings();
    void OnReboot();
    void OnTimeSync();
    void OnOpenWebPage();
    void OnExit();
    // The context menu's "导出列表…": the list as CSV or JSON.
    void OnExportList();
    // The context menu's "操作日志": the journal of changes.
    void OnShowJournal();
    // The context menu's "批量修改…": addresses for the ticked rows.
    void OnBatchModify();

    // Given to the library: runs on its worker threads.
    static void QDX_CALL EventCallback(std::int32_t code, void* data, void* user);
    // On a worker's thread: the box for an outcome event (nothing for a code
    // without a message), shown by the window's thread; returns once it has
    // been closed.
    void ShowEventMessage(std::int32_t code);

    // What tests look at.
    SearchContext* Context() const { return m_context; }
    const core::DeviceRows& Rows() const { return m_model.Rows(); }
    std::size_t QueuedReplies() const { return m_results.Count(); }
    bool IsTimerRunning(int id) const { return m_timers.IsRunning(id); }
    std::size_t EventBoxesWaiting() const { return m_eventBoxes.Waiting(); }
    std::size_t ModifyRecordsKept() const { return m_modifyRecords.size(); }
    QString StatusText() const { return m_status.text(); }
    const DeviceListModel& Model() const { return m_model; }

  protected:
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CreateControls();
    QPushButton& Button(int id);
    // The two boxes and m_selectAll, m_invert.
    TickBoxBinding Boxes();
    // The edit of one camera in the parameter dialog and the sending of the
    // change; the row keeps its old values.
    void EditAndSend(const DeviceInfo& rowRecord);
    // Starts the browser on the camera's web page; tells the operator when the
    // address does not qualify or no browser is named.
    void OpenWebPage(const std::string& ip, std::int32_t port);
    // Reset or reboot of the one ticked row.
    using RowRequest = std::int32_t(QDX_CALL*)(SearchContext* context, const char* ip);
    void SendToTickedRow(core::ListCommand command, RowRequest request);
    // The serial numbers of the rows listed at an address (UTF-8), in row order.
    std::vector<std::string> SerialsAt(const std::string& ip) const;
    // A request for the row's address, when other rows hold it too: asks
    // first, naming them. True: send it.
    bool GoOnDespiteSharedAddress(const core::DeviceRow& row, const std::string& action);
    // The status line: the cameras listed, the cards searched, and what the
    // system says about the search's port (another program holding it, replies
    // the kernel dropped for it).
    void UpdateStatus();
    void WatchSearchPort();

    DeviceListModel m_model;
    QTableView m_list{this};
    QCheckBox m_boxSelectAll{this};
    QCheckBox m_boxInvert{this};
    // "搜索" to "退出", in the order of their ids.
    std::array<QPushButton, 8> m_buttons;
    QLabel m_clock{this};
    QLabel m_status{this};
    std::string m_cardsSearched;  // empty before the first search
    bool m_noCard = false;
    std::string m_portHolder;
    std::uint64_t m_lostReplies = 0;
    QShortcut m_help{QKeySequence::HelpContents, this};

    int m_selectAll = 0;
    int m_invert = 0;
    QIcon m_hIcon;
    SearchContext* m_context = nullptr;
    // Guarded by its own mutex: the library's threads append, this thread takes.
    core::ResultQueue m_results;
    // Every search reply of the context comes to EventCallback, the upgrade
    // dialog's own search included: its address goes on to the open dialog.
    core::SearchReplyTap m_upgradeTap;
    std::uint32_t m_searchTicks = 0;
    // The working copy that the device commands hand to the parameter dialog.
    std::unique_ptr<DeviceInfo> m_workRecord;
    // The records given to the library by modifies, each kept until the
    // outcome event: the next edit rewrites m_workRecord, and a library may
    // read a modify's record until its outcome.
    std::vector<std::unique_ptr<DeviceInfo>> m_modifyRecords;
    // What the journal needs at an outcome event, which comes on a library
    // thread: the change or the target of the request running. Each is set
    // when its request goes out, with the journal's "sent" line, and taken by
    // its outcome, which the library always raises.
    struct PendingChange {
        DeviceInfo before{};
        DeviceInfo after{};
        // Sent by the batch dialog: its outcome goes there, without a box.
        bool batch = false;
        // The serial number the journal credits; empty where the address
        // is shared, so that no reply can prove which camera answered.
        std::string serial;
        std::string detail;
    };
    struct PendingTarget {
        std::string ip, serial, mac, detail;
    };
    // The batch dialog while it is open (window thread), and whether it is,
    // for the library's threads: its modify outcomes and the search replies
    // go to it.
    CBatchDlg* m_batch = nullptr;
    std::atomic<bool> m_batchOpen{false};
    std::mutex m_pendingMutex;
    std::optional<PendingChange> m_pendingModify;
    std::optional<PendingTarget> m_pendingReboot;
    std::optional<PendingTarget> m_pendingReset;
    // A modify of this window holds the library from its request until the
    // box of its outcome has been closed (the library ignores every other
    // modify meanwhile), and a moment after; the batch dialog waits for it.
    std::atomic<bool> m_windowModifyRunning{false};
    std::atomic<std::int64_t> m_modifyFreeAtMs{0};
    // Right before the batch dialog sends a change: false (nothing sent) while
    // this window's modify holds the library; else the change is pending.
    bool BeforeBatchSend(const core::BatchChange& change);
    // The journal's line for an outcome event, and the request's own pending
    // entry taken. True when the outcome was a batch dialog's modify.
    bool JournalOutcome(std::int32_t code);
    // Targets for a reboot, reset or unicast modify: the row's serial, or
    // none where several listed cameras hold the address.
    PendingTarget TargetOfRow(const core::DeviceRow& row) const;
    // The same for the address a record holds (the row listed at it).
    PendingTarget TargetOfRowAddress(const DeviceInfo& record) const;
    EventMessageBoxes m_eventBoxes;
    WindowTimers m_timers{this};
};

}  // namespace qdx::ui
