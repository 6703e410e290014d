// The upgrade dialog (dialog 130, "设备升级"): the cameras of the main list and
// any added by address, the package to send, and one progress bar per camera
// while the library upgrades the ticked ones.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/progress_rows.h"
#include "model/search_reply_tap.h"
#include "model/upgrade_runs.h"
#include "model/upgrade_table.h"
#include "package/snapshot.h"
#include "qdxnet.h"
#include "ui/camera_link.h"
#include "ui/ipv4_field.h"
#include "ui/process_list.h"
#include "ui/tick_boxes.h"
#include "ui/window_timers.h"

namespace qdx::ui {

// Control ids of dialog 130; each control's object name is its id in decimal.
enum UpgradeControlId : int {
    IDD_UPGRADE = 130,
    IDC_UPGRADE_START = 1005,
    IDC_PROGRESS_LIST = 1019,
    IDC_PACKAGE_PATH = 1020,
    IDC_BROWSE = 1021,
    IDC_UPGRADE_SELECT_ALL = 1025,
    IDC_UPGRADE_INVERT = 1026,
    IDC_ADD_ADDRESS = 1030,
    IDC_ADD_DEVICE = 1031,
};

using model::TIMER_REBOOT_CHECK;

class CUpgradeDlg : public QDialog {
  public:
    // link: the main window's, not owned; every library call goes through it.
    // Null: a dialog without the library, whose requests go nowhere.
    explicit CUpgradeDlg(CameraLink* link, QWidget* parent = nullptr);
    // OnDestroy: no report arrives and no target is read after this.
    ~CUpgradeDlg() override;
    CUpgradeDlg(const CUpgradeDlg&) = delete;
    CUpgradeDlg& operator=(const CUpgradeDlg&) = delete;

    // The caller fills the table between construction and the run.
    model::UpgradeDeviceTable& Devices() { return m_devices; }
    // Search replies that the link hears reach the restart check.
    void HearSearchRepliesFrom(model::SearchReplyTap& tap);
    // The serial numbers of the listed cameras at an address (UTF-8). When
    // set, a start whose ticked rows go to an address that several cameras
    // hold asks first, naming them.
    using AddressHolders = std::function<std::vector<std::string>(const std::string& ip)>;
    void SetAddressHolders(AddressHolders holders) { m_holders = std::move(holders); }

    // The handlers, public so that tests drive them as the framework would.
    // OnInitDialog runs once, when the dialog is first shown.
    bool OnInitDialog();
    void OnBrowse();
    void OnStartUpgrade();
    void OnSelectAll();
    void OnInvert();
    void OnAddDevice();
    void OnTimer(int id);
    // Stops and frees the library's upgrade jobs, then the targets of every
    // run. Runs once, from the destructor.
    void OnDestroy();

    // Given to the library: runs on its upgrade threads, possibly several at
    // once, and never waits for this dialog's thread.
    static void QDX_CALL OnUpgradeProgress(std::int32_t value, std::int32_t rowIndex, void* user,
                                           std::int32_t code);

    // What tests look at.
    const model::ProgressRows& Rows() const { return m_progressList.Items().Rows(); }
    int FinishedCount() const { return m_finishedCount; }
    int TargetCount() const { return m_targetCount; }
    const std::string& PackagePath() const { return m_packagePath; }
    bool IsTimerRunning(int id) const { return m_timers.IsRunning(id); }
    std::size_t RunCount() const { return m_targets.RunCount(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void CreateControls();
    // One report, on this dialog's thread, in the order handed over.
    void ApplyReport(const core::UpgradeReport& report);
    // The two boxes and m_selectAll, m_invert.
    TickBoxBinding Boxes();
    // A line of the journal for the camera of a row.
    void Journal(std::size_t row, const char* outcome, const std::string& detail);

    CameraLink* m_link;
    AddressHolders m_holders;
    model::UpgradeDeviceTable m_devices{};
    CProcessList m_progressList{this};
    QLabel m_fileLabel{this};
    QLineEdit m_pathEdit{this};
    QPushButton m_browse{this};
    QPushButton m_upgrade{this};
    QCheckBox m_boxSelectAll{this};
    QCheckBox m_boxInvert{this};
    QLabel m_addLabel{this};
    Ipv4Field m_address{this};
    QPushButton m_add{this};

    int m_selectAll = 0;
    int m_invert = 0;
    // Native bytes of the path, as the file system and the library take it.
    std::string m_packagePath;
    // What the last run's check read and the library sends: a sealed copy of
    // the package, so that the file may change on disk meanwhile.
    std::vector<package::PackageSnapshot> m_snapshots;
    model::UpgradeRuns m_targets;
    int m_targetCount = 0;
    int m_finishedCount = 0;
    // The last run's package as the journal names it, and its rows whose
    // silence has been journalled.
    std::string m_packageName;
    std::set<std::size_t> m_warned;

    // The restart check: the addresses heard since its search, its ticks.
    model::HeardAddresses m_rebootReplies;
    model::SearchReplyTap::Attachment m_tapAttachment;
    std::uint32_t m_rebootTicks = 0;
    WindowTimers m_timers{this};
    bool m_initialised = false;
    bool m_destroyed = false;
};

}  // namespace qdx::ui
