// The main window (dialog 102): the device list, the two tick boxes, the nine
// buttons, the clock and the status line, under a menu bar with the filter. Its link to the library
// lives as long as it does; the window wires the rooms (layout, commands, export, status line,
// browser) to its controls.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/device_commands.h"
#include "model/search_cycle.h"
#include "qdxnet.h"
#include "ui/camera_link.h"
#include "ui/device_filter.h"
#include "ui/device_list_model.h"
#include "ui/main_menu.h"
#include "ui/search_status.h"
#include "ui/tick_boxes.h"
#include "ui/window_timers.h"

namespace qdx::ui {

class CUpgradeDlg;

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

using model::TIMER_CLOCK;
using model::TIMER_SEARCH;

class CMainDlg : public QDialog {
  public:
    explicit CMainDlg(QWidget* parent = nullptr);
    // Stops the link: every worker waiting for an event's box goes, the
    // library is stopped (no event arrives after this) and the replies still
    // waiting are freed.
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

    // The device commands (main_commands.cpp). row: the row under the
    // pointer, -1 for none.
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
    // The filter box's text: the rows shown from now on.
    void SetFilterText(const QString& text);

    // Given to the library: runs on its worker threads and hands each event
    // to the window's link.
    static void QDX_CALL EventCallback(std::int32_t code, void* data, void* user);

    // What tests look at.
    CameraLink& Link() { return m_link; }
    SearchContext* Context() const { return m_link.Context(); }
    const core::DeviceRows& Rows() const { return m_model.Rows(); }
    std::size_t QueuedReplies() const { return m_link.QueuedReplies(); }
    bool IsTimerRunning(int id) const { return m_timers.IsRunning(id); }
    std::size_t EventBoxesWaiting() const { return m_link.EventBoxesWaiting(); }
    std::size_t ModifyRecordsKept() const { return m_link.ModifyRecordsKept(); }
    QString StatusText() const { return m_status.Text(); }
    const DeviceListModel& Model() const { return m_model; }
    // True from a batch change sent until the next "搜索": the rows still
    // hold the addresses from before it.
    bool ListStale() const { return m_listStale; }

  protected:
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The controls and their places (main_layout.cpp).
    void CreateControls();
    // The device list's view: one row selected at a time, no editing, the
    // header's clicks to OnListColumnClick.
    void CreateList();
    void SetColumnWidths();
    // The menu bar over the designed area, the designed controls in it.
    void LayOut();
    // The width the list needs to show every column without scrolling.
    int ListWidthForColumns() const;
    // Columns widen to the texts of rows [first, last], never narrow.
    void FitColumns(int first, int last);
    QPushButton& Button(int id);
    // The two boxes and m_selectAll, m_invert.
    TickBoxBinding Boxes();
    // The edit of one camera in the parameter dialog and the sending of the
    // change; the row keeps its old values.
    void EditAndSend(const DeviceInfo& rowRecord);
    // Reset or reboot of the one ticked row.
    void SendToTickedRow(model::ListCommand command);
    // The serial numbers of the rows listed at an address (UTF-8), in row order.
    std::vector<std::string> SerialsAt(const std::string& ip) const;
    // A request for the row's address, when other rows hold it too: asks
    // first, naming them. True: send it.
    bool GoOnDespiteSharedAddress(const core::DeviceRow& row, const std::string& action);
    // Targets for a reboot, reset or unicast modify: the row's serial, or
    // none where several listed cameras hold the address.
    CameraLink::Target TargetOfRow(const core::DeviceRow& row) const;
    // The same for the address a record holds (the row listed at it).
    CameraLink::Target TargetOfRowAddress(const DeviceInfo& record) const;
    void UpdateStatus();
    // The status line's counts, once after the list's changes of one turn.
    void ScheduleStatus();

    DeviceListModel m_model;
    DeviceFilter m_filter{m_model};
    MainMenuBar m_menuBar;
    // The designed dialog area under the menu bar: every control of dialog
    // 102 sits in it at its place in dialog units.
    QWidget m_client{this};
    QTableView m_list{&m_client};
    QCheckBox m_boxSelectAll{&m_client};
    QCheckBox m_boxInvert{&m_client};
    // "搜索" to "退出", in the order of their ids.
    std::array<QPushButton, 8> m_buttons;
    QLabel m_clock{&m_client};
    SearchStatusLine m_status{&m_client};
    QShortcut m_help{QKeySequence::HelpContents, this};

    bool m_listStale = false;
    bool m_statusPending = false;
    int m_countPauseMs = 0;               // before the next count of the rows
    bool m_opened = false;                // shown once: the window has its opening size
    std::array<int, 128> m_charWidths{};  // the list font's ASCII advances, once known
    int m_selectAll = 0;
    int m_invert = 0;
    QIcon m_hIcon;
    std::uint32_t m_searchTicks = 0;
    // The working copy that the device commands hand to the parameter dialog.
    std::unique_ptr<DeviceInfo> m_workRecord;
    // The library's context, its events and the requests waiting for them.
    CameraLink m_link{this};
    WindowTimers m_timers{this};
};

}  // namespace qdx::ui
