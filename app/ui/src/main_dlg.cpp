#include "ui/main_dlg.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QResizeEvent>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "base/port_use.h"
#include "core/browser_command.h"
#include "core/event_messages.h"
#include "core/journal.h"
#include "core/list_export.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/batch_dlg.h"
#include "ui/dialog_units.h"
#include "ui/enter_key.h"
#include "ui/file_dialog.h"
#include "ui/journal_view.h"
#include "ui/message_box.h"
#include "ui/param_dlg.h"
#include "ui/texts.h"
#include "ui/upgrade_dlg.h"
#include "ui/upgrade_texts.h"
#include "wire/device_info.h"

namespace qdx::ui {
namespace {

struct Control {
    int id;
    const char* caption;
    int x, y, w, h;  // dialog units
};

// Dialog 102, 612 x 292 units.
constexpr int kDialogWidth = 612;
constexpr int kDialogHeight = 292;
constexpr Control kList{IDC_LIST, nullptr, 0, 0, 607, 247};
constexpr Control kSelectAllBox{IDC_SELECT_ALL, texts::kSelectAll, 3, 252, 32, 10};
constexpr Control kInvertBox{IDC_INVERT, texts::kInvert, 61, 252, 32, 10};
constexpr std::array<Control, 8> kButtons{{
    {IDC_SEARCH, texts::kSearch, 116, 249, 46, 17},
    {IDC_MODIFY, texts::kModify, 177, 250, 46, 17},
    {IDC_RESTORE_SETTINGS, texts::kRestoreSettings, 239, 249, 46, 17},
    {IDC_REBOOT, texts::kReboot, 303, 249, 46, 17},
    {IDC_UPGRADE, texts::kUpgrade, 365, 249, 46, 17},
    {IDC_TIME_SYNC, texts::kTimeSync, 430, 249, 46, 17},
    {IDC_OPEN_WEB_PAGE, texts::kOpenWebPage, 494, 249, 46, 17},
    {IDC_EXIT, texts::kExit, 557, 249, 46, 17},
}};
constexpr Control kClock{IDC_CLOCK, nullptr, 499, 273, 108, 15};
// The status line: under the list, left of the clock.
constexpr int IDC_STATUS = 1027;
constexpr Control kStatus{IDC_STATUS, nullptr, 3, 273, 492, 15};

void Place(QWidget& w, const Control& c) {
    w.setObjectName(QString::number(c.id));
    w.setGeometry(DluRect(c.x, c.y, c.w, c.h));
}

bool IsModifyOutcome(std::int32_t code) {
    return code == MSG_UC_MODIFY_REPLY || code == MSG_MC_MODIFY_REPLY || code == EVT_MODIFY_FAILED;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The library clears a modify's single-flight flag right after its outcome
// event has returned.
constexpr std::int64_t kModifySettleMs = 100;

}  // namespace

CMainDlg::CMainDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_hIcon(AppIcon()),
      m_workRecord(std::make_unique<DeviceInfo>()) {
    CreateControls();
    OnInitDialog();
}

CMainDlg::~CMainDlg() {
    // Cleanup waits for a callback in progress on another thread, so once it
    // has returned nothing appends to the queue any more; a worker waiting for
    // a box would keep it waiting for ever, so the boxes go first.
    m_eventBoxes.Close();
    QdxDeviceCamSearchCleanup(m_context);
    m_results.Clear();
}

void CMainDlg::CreateControls() {
    setObjectName(QString::number(IDD_MAIN));
    setWindowTitle(QString::fromUtf8(texts::kMainCaption));
    setFont(DialogFont());
    // It opens at its designed size and may grow; the list grows with it.
    setSizeGripEnabled(true);
    setMinimumSize(DluSize(kDialogWidth, kDialogHeight));
    resize(DluSize(kDialogWidth, kDialogHeight));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    Place(m_list, kList);
    m_list.setModel(&m_model);
    m_list.setShowGrid(true);
    m_list.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list.setSelectionMode(QAbstractItemView::SingleSelection);
    m_list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list.setWordWrap(false);
    // The "ID" column is 35 pixels wide beside its check box: a two-digit
    // number there may lose a pixel at its edge, never the whole text.
    m_list.setTextElideMode(Qt::ElideNone);
    m_list.setFocusPolicy(Qt::StrongFocus);
    m_list.verticalHeader()->hide();
    m_list.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list.verticalHeader()->setDefaultSectionSize(m_list.fontMetrics().height() + 4);
    QHeaderView* header = m_list.horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);  // the "ID" column is narrower than the style's minimum
    header->setDefaultAlignment(Qt::AlignCenter);
    connect(header, &QHeaderView::sectionClicked, this, &CMainDlg::OnListColumnClick);

    Place(m_boxSelectAll, kSelectAllBox);
    m_boxSelectAll.setText(QString::fromUtf8(kSelectAllBox.caption));
    connect(&m_boxSelectAll, &QCheckBox::clicked, this, &CMainDlg::OnSelectAll);
    Place(m_boxInvert, kInvertBox);
    m_boxInvert.setText(QString::fromUtf8(kInvertBox.caption));
    connect(&m_boxInvert, &QCheckBox::clicked, this, &CMainDlg::OnInvert);

    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        QPushButton& b = m_buttons[i];
        b.setParent(this);
        Place(b, kButtons[i]);
        b.setText(QString::fromUtf8(kButtons[i].caption));
        // None is, or becomes, the default button (a dialog would otherwise
        // make the first one its default when shown); Enter on a focused
        // button is keyPressEvent's.
        b.setDefault(false);
        b.setAutoDefault(false);
    }
    // Every button to its handler here, the device commands included.
    connect(&Button(IDC_SEARCH), &QPushButton::clicked, this, &CMainDlg::OnSearch);
    connect(&Button(IDC_MODIFY), &QPushButton::clicked, this, &CMainDlg::OnModify);
    connect(&Button(IDC_RESTORE_SETTINGS), &QPushButton::clicked, this,
            &CMainDlg::OnRestoreSettings);
    connect(&Button(IDC_REBOOT), &QPushButton::clicked, this, &CMainDlg::OnReboot);
    connect(&Button(IDC_UPGRADE), &QPushButton::clicked, this, &CMainDlg::OnUpgrade);
    connect(&Button(IDC_TIME_SYNC), &QPushButton::clicked, this, &CMainDlg::OnTimeSync);
    connect(&Button(IDC_OPEN_WEB_PAGE), &QPushButton::clicked, this, &CMainDlg::OnOpenWebPage);
    connect(&Button(IDC_EXIT), &QPushButton::clicked, this, &CMainDlg::OnExit);
    // Only a double-click on a row arrives: below the last one there is none.
    connect(&m_list, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { OnListDblClk(index.isValid() ? index.row() : -1); });

    Place(m_clock, kClock);
    m_clock.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The status line: the cameras listed, the cards searched, what went wrong.
    Place(m_status, kStatus);
    m_status.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_status.setTextFormat(Qt::PlainText);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &CMainDlg::UpdateStatus);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &CMainDlg::UpdateStatus);
    UpdateStatus();

    // There is no system menu to put the About entry in; F1 opens it too.
    connect(&m_help, &QShortcut::activated, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
}

QPushButton& CMainDlg::Button(int id) {
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        if (kButtons[i].id == id) {
            return m_buttons[i];
        }
    }
    return m_buttons[0];
}

void CMainDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The list takes what the window gained; the controls below it keep their
    // distance from the bottom edge.
    const QSize base = DluSize(kDialogWidth, kDialogHeight);
    const int dx = std::max(0, width() - base.width());
    const int dy = std::max(0, height() - base.height());
    const QRect list = DluRect(kList.x, kList.y, kList.w, kList.h);
    m_list.setGeometry(list.adjusted(0, 0, dx, dy));
    const auto below = [dy](QWidget& w, const Control& c) {
        w.setGeometry(DluRect(c.x, c.y, c.w, c.h).translated(0, dy));
    };
    below(m_boxSelectAll, kSelectAllBox);
    below(m_boxInvert, kInvertBox);
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        below(m_buttons[i], kButtons[i]);
    }
    below(m_clock, kClock);
    below(m_status, kStatus);
}

bool CMainDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    for (int c = 0; c < core::kColumnCount; ++c) {
        m_list.setColumnWidth(c, core::kColumnWidths[static_cast<std::size_t>(c)]);
    }
    // The "ID" column holds its check box and a five-digit number.
    QStyleOptionButton box;
    const int indicator = m_list.style()
                              ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &box, &m_list)
                              .width();
    const int idWidth = m_list.fontMetrics().horizontalAdvance(QStringLiteral("99999")) +
                        std::max(indicator, 16) + 14;
    m_list.setColumnWidth(core::kColumnId, std::max(core::kColumnWidths[0], idWidth));
    m_timers.Start(TIMER_CLOCK, core::kTimerPeriodMs);
    QdxDeviceCamSearchStartup(&CMainDlg::EventCallback, this, &m_context);
    // No search starts by itself: the list stays empty until "搜索".
    return true;
}

void CMainDlg::OnSysCommand(int id) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* batch = menu.addAction(QString::fromUtf8(texts::kBatchMenu));
    QAction* exportList = menu.addAction(QString::fromUtf8(texts::kExportMenu));
    QAction* journal = menu.addAction(QString::fromUtf8(texts::kJournalMenu));
    menu.addSeparator();
    QAction* about = menu.addAction(QString::fromUtf8(texts::kAboutMenu));
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == about) {
        OnSysCommand(IDM_ABOUTBOX);
    } else if (chosen == exportList) {
        OnExportList();
    } else if (chosen == journal) {
        OnShowJournal();
    } else if (chosen == batch) {
        OnBatchModify();
    }
}

void CMainDlg::OnExportList() {
    SaveFileRequest request;
    request.caption = QString::fromUtf8(texts::kExportCaption);
    request.nameFilters = {QString::fromUtf8("CSV 文件 (*.csv)"),
                           QString::fromUtf8("JSON 文件 (*.json)")};
    request.suggestedName = QStringLiteral("cameras.csv");
    const std::optional<SaveFileChoice> choice = GetSaveFileName(this, request);
    if (!choice) {
        return;
    }
    QString path = choice->path;
    const bool json = choice->filter == 1 || path.endsWith(QStringLiteral(".json"));
    if (QFileInfo(path).suffix().isEmpty()) {
        path += json ? QStringLiteral(".json") : QStringLiteral(".csv");
    }
    const std::string text = json ? core::ExportJson(Rows()) : core::ExportCsv(Rows());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.flush()) {
        MessageBox::Show(
            this, "导出失败：" + path.toStdString() + "：" + file.errorString().toStdString());
        return;
    }
    MessageBox::Show(this,
                     "已导出 " + std::to_string(Rows().size()) + " 台设备到 " + path.toStdString());
}

void CMainDlg::OnShowJournal() {
    CJournalDlg dlg(this);
    dlg.exec();
}

void CMainDlg::OnBatchModify() {
    std::vector<const DeviceInfo*> ticked;
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        if (Rows()[i].ticked && Rows()[i].record) {
            ticked.push_back(Rows()[i].record.get());
        }
    }
    if (ticked.empty()) {
        MessageBox::Show(this, texts::kBatchNoneTicked);
        return;
    }
    CBatchDlg dlg(m_context, Rows(), ticked, this);
    dlg.SetLink({[this](const core::BatchChange& c) { return BeforeBatchSend(c); },
                 [this] {
                     std::optional<PendingChange> lost;
                     {
                         std::lock_guard lock(m_pendingMutex);
                         if (m_pendingModify && m_pendingModify->batch) {
                             lost.swap(m_pendingModify);
                         }
                     }
                     if (lost) {
                         core::JournalEntry e =
                             core::ChangeEntry("batch", lost->before, lost->after);
                         e.outcome = "failed";
                         e.detail = "无应答";
                         JournalOrvelle(std::move(e), this);
                     }
                 }});
    m_batch = &dlg;
    m_batchOpen.store(true);
    dlg.exec();
    // The dialog dies with this frame; events still queued for it find none.
    m_batchOpen.store(false);
    m_batch = nullptr;
}

CMainDlg::PendingTarget CMainDlg::TargetOfRow(const core::DeviceRow& row) const {
    PendingTarget t{row.texts[core::kColumnIp],
                    row.texts[core::kColumnSerial],
                    row.texts[core::kColumnMac],
                    {}};
    const std::vector<std::string> holders = SerialsAt(t.ip);
    if (holders.size() >= 2) {
        // Any of them may be the one that answers.
        t.serial.clear();
        t.mac.clear();
        t.detail = "IP地址由 " + core::JoinTexts(holders, ", ") + " 共用";
    }
    return t;
}

bool CMainDlg::BeforeBatchSend(const core::BatchChange& change) {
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
        m_pendingModify = PendingChange{change.before, change.after, true, e.serial, {}};
    }
    // Written before the change goes out: a run cut short still has it.
    JournalOrvelle(std::move(e), this);
    return true;
}

bool CMainDlg::JournalOutcome(std::int32_t code) {
    core::JournalEntry e;
    e.outcome = core::EventIsSuccess(code) ? "acknowledged" : "failed";
    e.detail = std::string(core::EventMessage(code));
    std::optional<PendingTarget> target;
    bool batch = false;
    {
        std::lock_guard lock(m_pendingMutex);
        if (IsModifyOutcome(code)) {
            if (!m_pendingModify) {
                return false;
            }
            batch = m_pendingModify->batch;
            e = core::ChangeEntry(batch ? "batch" : "modify", m_pendingModify->before,
                                  m_pendingModify->after);
            e.outcome = core::EventIsSuccess(code) ? "acknowledged" : "failed";
            e.detail = std::string(core::EventMessage(code));
            target = PendingTarget{e.ip, m_pendingModify->serial,
                                   m_pendingModify->serial.empty() ? std::string() : e.mac,
                                   m_pendingModify->detail};
            m_pendingModify.reset();
        } else if (code == MSG_REBOOT_REPLY || code == EVT_REBOOT_FAILED) {
            e.action = "reboot";
            target = m_pendingReboot;
            m_pendingReboot.reset();
        } else if (code == MSG_RESET_REPLY || code == EVT_RESET_FAILED) {
            e.action = "reset";
            target = m_pendingReset;
            m_pendingReset.reset();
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
            e.detail += "；" + target->detail;
        }
    }
    JournalOrvelle(std::move(e), this);
    return batch;
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
    // Enter presses the push button that has the focus; with the focus
    // anywhere else it closes the window, as Escape does.
    if (!HandleEnterKey(*this, *event, [this] { accept(); })) {
        QDialog::keyPressEvent(event);
    }
}

void CMainDlg::OnSearch() {
    m_model.DeleteAllItems();
    Button(IDC_SEARCH).setEnabled(false);
    m_timers.Start(TIMER_SEARCH, core::kTimerPeriodMs);
    UpdateStatus();
}

void CMainDlg::timerEvent(QTimerEvent* event) {
    const int id = m_timers.IdOf(event->timerId());
    if (id != 0) {
        OnTimer(id);
        return;
    }
    QDialog::timerEvent(event);
}

void CMainDlg::OnTimer(int id) {
    if (id == TIMER_CLOCK) {
        m_clock.setText(QString::fromStdString(core::ClockText(std::time(nullptr))));
    } else if (id == TIMER_SEARCH) {
        const core::SearchTickAction action = core::OnSearchTick(m_searchTicks);
        if (action.startSearch) {
            // The cards as the library lists them for this search.
            const base::CardChoice cards = base::CurrentCards(base::CardUse::kMulticast);
            m_cardsSearched = cards.cards.empty() ? std::string() : cards.Names();
            m_noCard = cards.cards.empty();
            m_portHolder.clear();
            m_lostReplies = 0;
            m_model.SetLocalAddresses(base::ListIpv4Addresses());
            QdxDeviceCamSearchMulticast(m_context);
        } else {
            WatchSearchPort();
        }
        UpdateStatus();
        if (action.endCycle) {
            m_timers.Stop(TIMER_SEARCH);
            Button(IDC_SEARCH).setEnabled(true);
        }
    }
}

void CMainDlg::EventCallback(std::int32_t code, void* data, void* user) {
    if (user == nullptr) {
        return;
    }
    auto* dlg = static_cast<CMainDlg*>(user);
    const auto toBatch = [dlg](std::int32_t c, std::shared_ptr<const DeviceInfo> copy) {
        QMetaObject::invokeMethod(
            dlg,
            [dlg, c, copy] {
                if (dlg->m_batch != nullptr) {
                    dlg->m_batch->OnEvent(c, copy.get());
                }
            },
            Qt::QueuedConnection);
    };
    if (code == MSG_MC_SEARCH_REPLY) {
        if (dlg->m_batchOpen.load() && data != nullptr) {
            toBatch(code, core::CopyDeviceInfo(data));  // its confirming search
        }
        if (data != nullptr) {
            dlg->m_upgradeTap.Forward(*static_cast<const DeviceInfo*>(data));
        }
        // Only the copy, the queue and the post: the list belongs to the
        // window's thread. Cleanup waits for this call, so dlg outlives it; a
        // post still pending when the window goes is dropped with it.
        core::HandOffSearchReply(dlg->m_results, data, [dlg] {
            QMetaObject::invokeMethod(
                dlg, [dlg] { dlg->OnSearchResult(); }, Qt::QueuedConnection);
        });
        return;
    }
    if (IsModifyOutcome(code)) {
        bool batch = false;
        {
            std::lock_guard lock(dlg->m_pendingMutex);
            batch = dlg->m_pendingModify && dlg->m_pendingModify->batch;
        }
        if (batch) {
            // Every outcome of a batch dialog's modify, whatever its code, is
            // the dialog's: it shows it in its row, no box holds the library.
            // Journalled here, so that a dialog closed meanwhile loses nothing.
            dlg->JournalOutcome(code);
            if (dlg->m_batchOpen.load()) {
                toBatch(code, nullptr);
            }
            return;
        }
    }
    dlg->ShowEventMessage(code);
}

void CMainDlg::ShowEventMessage(std::int32_t code) {
    JournalOutcome(code);
    const std::string_view message = core::EventMessage(code);
    if (message.empty()) {
        return;  // every other code, the broadcast search's replies included
    }
    std::function<void()> beforeShow;
    if (code == MSG_UC_MODIFY_REPLY || code == MSG_MC_MODIFY_REPLY || code == EVT_MODIFY_FAILED) {
        // The modify has ended. The library raises its outcome before it takes
        // the next request, and ignores every request while one runs, so no
        // record kept so far is read any more.
        beforeShow = [this] { m_modifyRecords.clear(); };
    }
    m_eventBoxes.ShowAndWait(std::string(message), std::move(beforeShow));
    if (IsModifyOutcome(code)) {
        // The library takes the next modify once this call has returned.
        m_modifyFreeAtMs.store(NowMs() + kModifySettleMs);
        m_windowModifyRunning.store(false);
    }
}

int CMainDlg::OnSearchResult() {
    if (m_model.DrainResults(m_results) > 0) {
        UpdateStatus();
    }
    return 0;
}

void CMainDlg::WatchSearchPort() {
    // The search's socket is this process's own; another one on the port means
    // the search could not bind it and hears nothing.
    if (auto dropped = base::OwnSocketDrops(PORT_MC_LOCAL)) {
        m_lostReplies = std::max(m_lostReplies, *dropped);
    } else if (m_portHolder.empty() && m_searchTicks <= 2) {
        m_portHolder = base::PortHolder(PORT_MC_LOCAL);
    }
}

void CMainDlg::UpdateStatus() {
    if (!m_portHolder.empty()) {
        m_status.setStyleSheet(QStringLiteral("color: #b00020;"));
        m_status.setText(
            QString::fromUtf8(texts::kStatusPortHeld).arg(QString::fromStdString(m_portHolder)));
        return;
    }
    m_status.setStyleSheet(m_lostReplies > 0 ? QStringLiteral("color: #b00020;") : QString());
    QString text = QString::fromUtf8(texts::kStatusListed).arg(m_model.rowCount());
    if (m_noCard) {
        text += QString::fromUtf8(texts::kStatusNoCard);
    } else if (!m_cardsSearched.empty()) {
        text += QString::fromUtf8(texts::kStatusCards).arg(QString::fromStdString(m_cardsSearched));
    }
    if (m_lostReplies > 0) {
        text += QString::fromUtf8(texts::kStatusLost).arg(m_lostReplies);
    }
    m_status.setText(text);
}

void CMainDlg::OnListColumnClick(int column) {
    if (column == core::kColumnIp) {
        m_model.SortByIp();
    }
}

void CMainDlg::OnSelectAll() {
    const TickBoxBinding boxes = Boxes();
    boxes.Write(m_model.SelectAll(boxes.Read()));
}

void CMainDlg::OnInvert() {
    const TickBoxBinding boxes = Boxes();
    boxes.Write(m_model.Invert(boxes.Read()));
}

void CMainDlg::OnUpgrade() {
    // Without an owner window: it is modal to the whole program.
    CUpgradeDlg dlg(m_context);
    PrepareUpgradeDialog(dlg);
    dlg.exec();
    // Nothing follows: the rows and their ticks stay as they were.
}

void CMainDlg::PrepareUpgradeDialog(CUpgradeDlg& dlg) {
    const std::size_t leftOut = core::FillUpgradeTable(m_model.Rows(), dlg.Devices());
    dlg.HearSearchRepliesFrom(m_upgradeTap);
    dlg.SetAddressHolders([this](const std::string& ip) { return SerialsAt(ip); });
    if (leftOut > 0) {
        MessageBox::Show(this, texts::RowsLeftOut(leftOut).toStdString());
    }
}

TickBoxBinding CMainDlg::Boxes() {
    return {m_boxSelectAll, m_boxInvert, m_selectAll, m_invert};
}

void CMainDlg::OnModify() {
    const core::Selection s = core::SelectRows(Rows(), core::ListCommand::kModify);
    if (!s.message.empty()) {
        MessageBox::Show(this, s.message);
    }
    for (std::size_t row : s.rows) {
        if (const DeviceInfo* record = Rows()[row].record.get()) {
            EditAndSend(*record);
        }
    }
}

void CMainDlg::OnListDblClk(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= Rows().size()) {
        return;
    }
    if (const DeviceInfo* record = Rows()[static_cast<std::size_t>(row)].record.get()) {
        EditAndSend(*record);
    }
}

void CMainDlg::EditAndSend(const DeviceInfo& rowRecord) {
    // Compared with the record as it was when the edit began.
    const DeviceInfo before = rowRecord;
    std::memset(m_workRecord.get(), 0, sizeof(DeviceInfo));
    std::memcpy(m_workRecord.get(), &before, sizeof before);
    const QPointer<CMainDlg> alive(this);
    CParamDlg dlg(m_workRecord.get());
    dlg.SetAddressHolders([this](const std::string& ip, const std::string& serial) {
        return Rows().HoldersOf(ip, serial);
    });
    const bool accepted = dlg.exec() == QDialog::Accepted;
    if (!alive || !accepted) {
        return;
    }
    const std::optional<core::TargetText> target =
        core::ModifyTarget(before, *m_workRecord, dlg.MacMode() == 1);
    if (!target) {
        return;  // not one byte changed: nothing sent, nothing shown
    }
    // MAC mode goes to the camera's address, which other cameras may hold.
    if (dlg.MacMode() == 1) {
        const std::string ip = core::ColumnText(before, core::kColumnIp);
        const std::vector<std::string> holders = SerialsAt(ip);
        if (holders.size() >= 2 &&
            (!MessageBox::Ask(this, texts::SharedAddressQuestion("参数修改", {{ip, holders}})) ||
             !alive)) {
            return;
        }
    }
    core::JournalEntry e = core::ChangeEntry("modify", before, *m_workRecord);
    e.outcome = "sent";
    PendingChange pending{before, *m_workRecord, false, e.serial, {}};
    if (dlg.MacMode() == 1) {
        // By unicast to an address, which several cameras may hold.
        const PendingTarget t = TargetOfRowAddress(before);
        e.serial = pending.serial = t.serial;
        e.mac = t.mac;
        e.detail = pending.detail = t.detail;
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
    m_modifyRecords.push_back(std::make_unique<DeviceInfo>(*m_workRecord));
    // Written before the change goes out.
    JournalOrvelle(std::move(e), this);
    if (QdxDeviceCamSearchModify(m_context, m_modifyRecords.back().get(), target->data()) !=
        QDX_OK) {
        // Refused at once: no outcome event will come.
        JournalOutcome(EVT_MODIFY_FAILED);
        m_windowModifyRunning.store(false);
    }
}

void CMainDlg::SendToTickedRow(core::ListCommand command, RowRequest request) {
    const core::Selection s = core::SelectRows(Rows(), command);
    if (!s.message.empty()) {
        MessageBox::Show(this, s.message);
    }
    for (std::size_t row : s.rows) {
        const DeviceInfo* record = Rows()[row].record.get();
        if (record == nullptr) {
            continue;
        }
        // Taken before a question runs the event loop.
        const bool reboot = command == core::ListCommand::kReboot;
        const std::string ip(wire::SlotText(record->NetIpAddr));
        const PendingTarget t = TargetOfRow(Rows()[row]);
        const QPointer<CMainDlg> alive(this);
        const bool go =
            GoOnDespiteSharedAddress(Rows()[row], reboot ? texts::kReboot : "恢复出厂设置");
        if (!alive || !go) {
            return;
        }
        {
            std::lock_guard lock(m_pendingMutex);
            std::optional<PendingTarget>& pending = reboot ? m_pendingReboot : m_pendingReset;
            if (pending) {
                // The library still runs the last one and would ignore this one.
                return;
            }
            pending = t;
        }
        core::JournalEntry e;
        e.action = reboot ? "reboot" : "reset";
        e.ip = t.ip;
        e.serial = t.serial;
        e.mac = t.mac;
        e.outcome = "sent";
        e.detail = t.detail;
        JournalOrvelle(std::move(e), this);
        if (request(m_context, ip.c_str()) != QDX_OK) {
            JournalOutcome(reboot ? EVT_REBOOT_FAILED : EVT_RESET_FAILED);
        }
    }
}

CMainDlg::PendingTarget CMainDlg::TargetOfRowAddress(const DeviceInfo& record) const {
    const std::string ip = core::ColumnText(record, core::kColumnIp);
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        if (Rows()[i].texts[core::kColumnIp] == ip) {
            return TargetOfRow(Rows()[i]);
        }
    }
    return {ip,
            core::ColumnText(record, core::kColumnSerial),
            core::ColumnText(record, core::kColumnMac),
            {}};
}

std::vector<std::string> CMainDlg::SerialsAt(const std::string& ip) const {
    std::vector<std::string> serials;
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        if (Rows()[i].texts[core::kColumnIp] == ip) {
            serials.push_back(Rows()[i].texts[core::kColumnSerial]);
        }
    }
    return serials;
}

bool CMainDlg::GoOnDespiteSharedAddress(const core::DeviceRow& row, const std::string& action) {
    const std::string& ip = row.texts[core::kColumnIp];
    const std::vector<std::string> holders = SerialsAt(ip);
    if (holders.size() < 2) {
        return true;
    }
    return MessageBox::Ask(this, texts::SharedAddressQuestion(action, {{ip, holders}}));
}

void CMainDlg::OnRestoreSettings() {
    SendToTickedRow(core::ListCommand::kRestoreSettings, &QdxDeviceCamSearchReset);
}

void CMainDlg::OnReboot() {
    SendToTickedRow(core::ListCommand::kReboot, &QdxDeviceCamSearchReboot);
}

void CMainDlg::OnTimeSync() {
    if (core::SelectRows(Rows(), core::ListCommand::kTimeSync).run) {
        core::JournalEntry e;
        e.action = "timesync";
        e.outcome = "sent";
        e.detail = "发往所有设备";
        JournalOrvelle(std::move(e), this);
        if (QdxDeviceCamSearchTimeSynch(m_context) != QDX_OK) {
            JournalOutcome(EVT_TIME_SYNC_FAILED);
        }
    }
}

void CMainDlg::OnOpenWebPage() {
    const core::Selection s = core::SelectRows(Rows(), core::ListCommand::kOpenWebPage);
    if (!s.message.empty()) {
        MessageBox::Show(this, s.message);
    }
    // Taken first: a failure's box runs the event loop, and replies may come.
    std::vector<std::pair<std::string, std::int32_t>> pages;
    for (std::size_t row : s.rows) {
        if (const DeviceInfo* record = Rows()[row].record.get()) {
            pages.emplace_back(wire::SlotText(record->NetIpAddr), wire::WebPort(*record));
        }
    }
    const QPointer<CMainDlg> alive(this);
    for (const auto& [ip, port] : pages) {
        if (!alive) {
            return;
        }
        OpenWebPage(ip, port);
    }
}

void CMainDlg::OpenWebPage(const std::string& ip, std::int32_t port) {
    const std::vector<std::vector<std::string>> candidates =
        core::QualifiesForWebPage(ip)
            ? core::BrowserCandidates(core::FindBrowserCommand(std::getenv("BROWSER")),
                                      core::WebAddress(ip, port))
            : std::vector<std::vector<std::string>>{};
    if (candidates.empty()) {
        MessageBox::Show(this, core::kMsgOpenWebPageFailed, core::kCaptionOpenWebPageFailed);
        return;
    }
    // Each an argument vector, never a shell, tried in order until one
    // starts; when none does, that is not reported.
    for (const std::vector<std::string>& argv : candidates) {
        QStringList arguments;
        for (std::size_t i = 1; i < argv.size(); ++i) {
            arguments << QString::fromStdString(argv[i]);
        }
        if (QProcess::startDetached(QString::fromStdString(argv.front()), arguments)) {
            return;
        }
    }
    // None started: said, since nothing happening would look like a dead camera.
    MessageBox::Show(this, texts::NoBrowser(candidates.front().front()),
                     core::kCaptionOpenWebPageFailed);
}

void CMainDlg::OnExit() {
    reject();
}

}  // namespace qdx::ui
