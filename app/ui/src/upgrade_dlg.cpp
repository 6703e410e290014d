#include "ui/upgrade_dlg.h"

#include <QFile>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTimerEvent>

#include "core/camera_address.h"
#include "core/upgrade_targets.h"
#include "package/package.h"
#include "ui/dialog_units.h"
#include "ui/enter_key.h"
#include "ui/file_dialog.h"
#include "ui/journal_view.h"
#include "ui/message_box.h"
#include "ui/system_reads.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "ui/upgrade_texts.h"

namespace qdx::ui {
namespace {

// Dialog 130, 415 x 265 units in "宋体" 10 pt. The list's size is the
// resource's; the controls below it are placed in two rows.
constexpr int kDialogWidth = 415;
constexpr int kDialogHeight = 265;

struct Placement {
    int id;  // 0: a label, without an id
    int x, y, w, h;
};
constexpr Placement kList{IDC_PROGRESS_LIST, 2, 2, 411, 212};
constexpr Placement kFileLabel{0, 7, 222, 50, 10};
constexpr Placement kPathEdit{IDC_PACKAGE_PATH, 60, 220, 236, 13};
constexpr Placement kBrowse{IDC_BROWSE, 302, 219, 50, 15};
constexpr Placement kUpgrade{IDC_UPGRADE_START, 358, 219, 50, 15};
constexpr Placement kSelectAll{IDC_UPGRADE_SELECT_ALL, 7, 243, 32, 10};
constexpr Placement kInvert{IDC_UPGRADE_INVERT, 45, 243, 32, 10};
constexpr Placement kAddLabel{0, 88, 243, 128, 10};
constexpr Placement kAddress{IDC_ADD_ADDRESS, 220, 240, 80, 14};
constexpr Placement kAdd{IDC_ADD_DEVICE, 306, 239, 50, 15};

void Place(QWidget& w, const Placement& p) {
    if (p.id != 0) {
        w.setObjectName(QString::number(p.id));
    }
    w.setGeometry(DluRect(p.x, p.y, p.w, p.h, kBaseUnits10pt));
}

void SetUpButton(QPushButton& b, const Placement& p, const char* caption) {
    Place(b, p);
    b.setText(Tr(caption));
    // No button is, or becomes, the default: Enter elsewhere closes the dialog.
    b.setDefault(false);
    b.setAutoDefault(false);
}

}  // namespace

CUpgradeDlg::CUpgradeDlg(CameraLink* link, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_link(link) {
    CreateControls();
}

CUpgradeDlg::~CUpgradeDlg() {
    OnDestroy();
}

void CUpgradeDlg::CreateControls() {
    setObjectName(QString::number(IDD_UPGRADE));
    setWindowTitle(Tr(texts::kUpgradeCaption));
    setFont(DialogFont(10));
    setFixedSize(DluSize(kDialogWidth, kDialogHeight, kBaseUnits10pt));

    Place(m_progressList, kList);
    Place(m_fileLabel, kFileLabel);
    m_fileLabel.setText(Tr(texts::kChooseFile));
    Place(m_pathEdit, kPathEdit);
    SetUpButton(m_browse, kBrowse, texts::kBrowse);
    SetUpButton(m_upgrade, kUpgrade, texts::kUpgrade);
    Place(m_boxSelectAll, kSelectAll);
    m_boxSelectAll.setText(Tr(texts::kSelectAll));
    Place(m_boxInvert, kInvert);
    m_boxInvert.setText(Tr(texts::kInvert));
    Place(m_addLabel, kAddLabel);
    m_addLabel.setText(Tr(texts::kAddHint));
    Place(m_address, kAddress);
    SetUpButton(m_add, kAdd, texts::kAdd);

    connect(&m_browse, &QPushButton::clicked, this, &CUpgradeDlg::OnBrowse);
    connect(&m_upgrade, &QPushButton::clicked, this, &CUpgradeDlg::OnStartUpgrade);
    connect(&m_boxSelectAll, &QCheckBox::clicked, this, &CUpgradeDlg::OnSelectAll);
    connect(&m_boxInvert, &QCheckBox::clicked, this, &CUpgradeDlg::OnInvert);
    connect(&m_add, &QPushButton::clicked, this, &CUpgradeDlg::OnAddDevice);
}

void CUpgradeDlg::HearSearchRepliesFrom(model::SearchReplyTap& tap) {
    m_tapAttachment = model::SearchReplyTap::Attachment(tap, m_rebootReplies);
}

void CUpgradeDlg::showEvent(QShowEvent* event) {
    OnInitDialog();
    QDialog::showEvent(event);
}

bool CUpgradeDlg::OnInitDialog() {
    if (!m_initialised) {
        m_initialised = true;
        m_progressList.Items().AddTable(m_devices);
    }
    return true;
}

void CUpgradeDlg::OnBrowse() {
    const std::optional<QString> path =
        GetOpenFileName(this, OpenFileRequest{Tr(texts::kPackageFilter)});
    if (!path) {
        return;
    }
    m_packagePath = QFile::encodeName(*path).toStdString();
    m_pathEdit.setText(*path);
}

void CUpgradeDlg::OnStartUpgrade() {
    m_finishedCount = 0;
    m_targetCount = 0;
    m_targets.StartRun();
    ProgressListModel& items = m_progressList.Items();
    if (items.Rows().empty()) {
        return;
    }
    const std::vector<std::size_t> ticked = items.Rows().TickedRows();
    if (ticked.empty()) {
        MessageBox::Show(this, texts::kChooseDevice);
        return;
    }
    if (!system::PathExists(m_packagePath)) {
        MessageBox::Show(this, texts::kPathMissing);
        m_pathEdit.clear();
        return;
    }
    // The check reads a sealed copy of the file, and the library is given
    // that copy: what was checked is what every camera receives.
    package::CheckedPackage checked = package::SnapshotAndVerify(m_packagePath);
    if (!checked.verdict.Valid()) {
        MessageBox::Show(this, package::PackageMessage(checked.verdict.check));
        return;
    }
    // Two ticked rows with one address are one camera to the network: it
    // would get the package twice, and the other camera none.
    std::vector<std::string> ips;
    for (std::size_t row : ticked) {
        ips.push_back(items.Rows()[row].texts[model::kProgressIp]);
    }
    if (const auto shared = core::FindSharedAddresses(ips); !shared.empty()) {
        std::vector<std::pair<std::vector<std::size_t>, std::string>> groups;
        for (const core::SharedAddress& g : shared) {
            std::vector<std::size_t> rows;
            for (std::size_t k : g.members) {
                rows.push_back(ticked[k]);
            }
            groups.emplace_back(std::move(rows), g.ip);
        }
        MessageBox::Show(this, texts::SharedAddresses(groups));
        return;
    }
    // A row's address that several listed cameras hold: the package goes to
    // whichever answers there.
    if (m_holders) {
        std::vector<texts::AddressHolders> shared;
        for (const std::string& ip : ips) {
            std::vector<std::string> holders = m_holders(ip);
            if (holders.size() >= 2) {
                shared.emplace_back(ip, std::move(holders));
            }
        }
        if (!shared.empty() &&
            !MessageBox::Ask(this, texts::SharedAddressQuestion(texts::kUpgrade, shared))) {
            return;
        }
    }
    m_packageName = texts::PackageName(m_packagePath.substr(m_packagePath.find_last_of('/') + 1),
                                       checked.snapshot.Size());
    m_warned.clear();
    for (std::size_t row : ticked) {
        const std::string& ip = items.Rows()[row].texts[model::kProgressIp];
        m_targets.Add(ip, static_cast<std::int32_t>(row));
        items.MarkTarget(row);
        ++m_targetCount;
        // Written before the package goes out.
        Journal(row, "sent", m_packageName);
    }
    m_upgrade.setEnabled(false);
    m_snapshots.push_back(std::move(checked.snapshot));
    const std::string sendPath = m_snapshots.back().Path();
    if (m_link != nullptr) {
        m_link->Upgrade(sendPath, m_targets.Current(), &CUpgradeDlg::OnUpgradeProgress, this);
    }
}

void CUpgradeDlg::OnUpgradeProgress(std::int32_t value, std::int32_t rowIndex, void* user,
                                    std::int32_t code) {
    if (user == nullptr) {
        return;
    }
    auto* dlg = static_cast<CUpgradeDlg*>(user);
    const core::UpgradeReport report{value, rowIndex, code};
    // Posted, never waited for: this dialog's thread waits for these threads
    // when it closes. Events posted to one object arrive in the order posted,
    // and a post still pending when the dialog goes is dropped with it (the
    // library makes none after CleanGradeRes, so dlg is alive here).
    try {
        QMetaObject::invokeMethod(
            dlg, [dlg, report] { dlg->ApplyReport(report); }, Qt::QueuedConnection);
    } catch (...) {
        // No memory for the post: this report is lost, as a dropped one is.
    }
}

void CUpgradeDlg::ApplyReport(const core::UpgradeReport& report) {
    const model::ReportOutcome out =
        m_progressList.Items().ApplyReport(report, m_finishedCount, m_targetCount);
    // A camera's result goes to the journal of changes.
    if (out.applied && (report.value == UPG_DONE || report.value == UPG_FAILED)) {
        const auto row = static_cast<std::size_t>(report.rowIndex);
        const std::string detail = m_packageName + " (code " + std::to_string(report.code) + ")";
        if (report.value == UPG_DONE) {
            Journal(row, "upgraded", detail);
        } else if (report.code == UPG_ERR_TIMEOUT) {
            // 60 s without a word on the connection: a camera writing its
            // flash may be silent that long and still end well. Said once.
            if (m_warned.insert(row).second) {
                Journal(row, "warning", detail + texts::kUpgradeSilent);
            }
        } else {
            Journal(row, "failed", detail);
        }
    }
    if (out.enableButton) {
        m_upgrade.setEnabled(true);
    }
    if (out.upgraded) {
        // The camera restarts now: look for it once it has had time to come
        // back. A later camera's success starts the count anew, so every
        // camera gets its full time.
        m_rebootTicks = 0;
        m_timers.Start(TIMER_REBOOT_CHECK, model::kRebootTimerPeriodMs);
    }
}

void CUpgradeDlg::timerEvent(QTimerEvent* event) {
    const int id = m_timers.IdOf(event->timerId());
    if (id != 0) {
        OnTimer(id);
        return;
    }
    QDialog::timerEvent(event);
}

void CUpgradeDlg::OnTimer(int id) {
    if (id != TIMER_REBOOT_CHECK) {
        return;
    }
    const model::RebootTickAction action = model::OnRebootTick(m_rebootTicks);
    if (action.search) {
        m_rebootReplies.Clear();
        if (m_link != nullptr) {
            m_link->Search();
        }
    }
    if (action.verdict) {
        m_timers.Stop(TIMER_REBOOT_CHECK);
        const std::vector<std::size_t> judged =
            m_progressList.Items().MarkRestarts(m_rebootReplies.Cameras());
        for (std::size_t row : judged) {
            const model::ProgressRow& r = Rows()[row];
            if (r.value == UPG_REBOOTED) {
                Journal(row, "confirmed", texts::kRestarted + r.texts[model::kProgressSoftVer]);
            } else {
                Journal(row, "failed", texts::kNotRestarted);
            }
        }
        // Only a run whose every target has finished gives the button back: a
        // press now would send a camera still taking its package a second one.
        if (m_finishedCount >= m_targetCount) {
            m_upgrade.setEnabled(true);
        }
    }
}

void CUpgradeDlg::Journal(std::size_t row, const char* outcome, const std::string& detail) {
    core::JournalEntry e;
    e.action = "upgrade";
    e.ip = Rows()[row].texts[model::kProgressIp];
    // The serial number of the one camera listed at the address; none where
    // several hold it or none is listed.
    if (m_holders) {
        const std::vector<std::string> holders = m_holders(e.ip);
        if (holders.size() == 1) {
            e.serial = holders.front();
        }
    }
    e.outcome = outcome;
    e.detail = detail;
    JournalOrvelle(std::move(e), this);
}

void CUpgradeDlg::OnSelectAll() {
    const TickBoxBinding boxes = Boxes();
    boxes.Write(m_progressList.Items().SelectAll(boxes.Read()));
}

void CUpgradeDlg::OnInvert() {
    const TickBoxBinding boxes = Boxes();
    boxes.Write(m_progressList.Items().Invert(boxes.Read()));
}

TickBoxBinding CUpgradeDlg::Boxes() {
    return {m_boxSelectAll, m_boxInvert, m_selectAll, m_invert};
}

void CUpgradeDlg::OnAddDevice() {
    const std::string text = m_address.text().toStdString();
    // The list's own rule first, then the address parser, whose canonical
    // text the row and the library get.
    const std::optional<std::string> canonical =
        model::CanAddDevice(text) ? core::CanonicalDotted(text) : std::nullopt;
    if (!canonical) {
        MessageBox::Show(this, texts::kBadIp);
        return;
    }
    m_progressList.Items().AddRow(*canonical, std::string(), std::string());
}

void CUpgradeDlg::keyPressEvent(QKeyEvent* event) {
    // Enter presses the push button that has the focus; with the focus
    // anywhere else it closes the dialog, as Escape does.
    if (!HandleEnterKey(*this, *event, [this] { accept(); })) {
        QDialog::keyPressEvent(event);
    }
}

void CUpgradeDlg::OnDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    m_tapAttachment.Reset();
    m_timers.Stop(TIMER_REBOOT_CHECK);
    // Returns once no job can report any more and none reads a target list.
    if (m_link != nullptr) {
        m_link->CleanUpgrades();
    }
    m_targets.ReleaseAll();
    m_snapshots.clear();
}

}  // namespace qdx::ui
