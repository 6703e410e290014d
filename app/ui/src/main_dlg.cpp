// The main window: its life, its timers and the search cycle, the context
// menu, and the wiring of the rooms that do the work (main_layout.cpp,
// main_commands.cpp, the link, the status line, the export).
#include "ui/main_dlg.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <ctime>

#include "model/upgrade_table.h"
#include "ui/about_dlg.h"
#include "ui/app_icon.h"
#include "ui/batch_dlg.h"
#include "ui/enter_key.h"
#include "ui/journal_view.h"
#include "ui/list_export_save.h"
#include "ui/menu_texts.h"
#include "ui/message_box.h"
#include "ui/system_reads.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "ui/upgrade_dlg.h"
#include "ui/upgrade_texts.h"

namespace qdx::ui {

CMainDlg::CMainDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_menuBar(this, MainMenuCommands{[this] { OnBatchModify(); }, [this] { OnExportList(); },
                                       [this] { OnShowJournal(); },
                                       [this] { OnSysCommand(IDM_ABOUTBOX); }}),
      m_hIcon(AppIcon()),
      m_workRecord(std::make_unique<DeviceInfo>()) {
    CreateControls();
    m_link.SetReplyList(&m_model);
    connect(&m_link, &CameraLink::SearchRepliesListed, this, &CMainDlg::UpdateStatus);
    OnInitDialog();
}

CMainDlg::~CMainDlg() {
    // Before any member goes: the link's workers may still reach the list.
    m_link.Stop();
}

bool CMainDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    SetColumnWidths();
    m_timers.Start(TIMER_CLOCK, model::kTimerPeriodMs);
    m_link.Start(&CMainDlg::EventCallback, this);
    // No search starts by itself: the list stays empty until "搜索".
    return true;
}

void CMainDlg::EventCallback(std::int32_t code, void* data, void* user) {
    if (user == nullptr) {
        return;
    }
    static_cast<CMainDlg*>(user)->m_link.OnEvent(code, data);
}

void CMainDlg::OnSysCommand(int id) {
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* batch = menu.addAction(Tr(texts::kBatchMenu));
    QAction* exportList = menu.addAction(Tr(texts::kExportMenu));
    QAction* journal = menu.addAction(Tr(texts::kJournalMenu));
    menu.addSeparator();
    QAction* about = menu.addAction(Tr(texts::kAboutMenu));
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
    // The rows keep the addresses from before a batch change until the next
    // search: said before they are written as the cameras' addresses.
    if (m_listStale && !MessageBox::Ask(this, texts::Tr(texts::kExportStale).toStdString())) {
        return;
    }
    SaveListExport(this, Rows());
}

void CMainDlg::SetFilterText(const QString& text) {
    m_filter.SetText(text);
    ScheduleStatus();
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
    // It hears the link while it lives; what is still queued for it when it
    // goes is dropped with it.
    CBatchDlg dlg(m_link, Rows(), ticked, this);
    dlg.exec();
    for (const core::BatchChange& change : dlg.Changes()) {
        if (change.state != core::BatchState::kPlanned && !change.unchanged) {
            m_listStale = true;
        }
    }
    ScheduleStatus();
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
    // Enter presses the push button that has the focus; with the focus
    // anywhere else it closes the window, as Escape does.
    if (!HandleEnterKey(*this, *event, [this] { accept(); })) {
        QDialog::keyPressEvent(event);
    }
}

void CMainDlg::OnSearch() {
    m_listStale = false;
    m_model.DeleteAllItems();
    Button(IDC_SEARCH).setEnabled(false);
    m_timers.Start(TIMER_SEARCH, model::kTimerPeriodMs);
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
        m_clock.setText(QString::fromStdString(model::ClockText(std::time(nullptr))));
    } else if (id == TIMER_SEARCH) {
        const model::SearchTickAction action = model::OnSearchTick(m_searchTicks);
        if (action.startSearch) {
            m_status.SearchStarting();
            m_model.SetLocalAddresses(system::LocalAddresses());
            m_link.Search();
        } else {
            m_status.WatchPort(m_searchTicks);
        }
        UpdateStatus();
        if (action.endCycle) {
            m_timers.Stop(TIMER_SEARCH);
            Button(IDC_SEARCH).setEnabled(true);
        }
    }
}

int CMainDlg::OnSearchResult() {
    m_link.DrainSearchReplies();
    return 0;
}

void CMainDlg::UpdateStatus() {
    m_status.Show(m_model.rowCount());
    ScheduleStatus();
}

void CMainDlg::ScheduleStatus() {
    // The counts after the changes of a turn of the event loop, however many
    // rows arrived in it. The list keeps them as rows arrive, so showing them
    // costs the same at 50 000 rows as at one.
    if (m_statusPending) {
        return;
    }
    m_statusPending = true;
    QTimer::singleShot(0, this, [this] {
        m_statusPending = false;
        SearchStatusLine::Counts counts;
        counts.conflicts = static_cast<int>(m_model.Counts().Conflicts());
        counts.outside = static_cast<int>(m_model.Counts().Outside());
        counts.shown = m_filter.Active() ? m_filter.rowCount() : -1;
        counts.stale = m_listStale;
        m_status.ShowCounts(counts);
    });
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
    CUpgradeDlg dlg(&m_link);
    PrepareUpgradeDialog(dlg);
    dlg.exec();
    // Nothing follows: the rows and their ticks stay as they were.
}

void CMainDlg::PrepareUpgradeDialog(CUpgradeDlg& dlg) {
    const std::size_t leftOut = model::FillUpgradeTable(m_model.Rows(), dlg.Devices());
    dlg.HearSearchRepliesFrom(m_link.ReplyTap());
    dlg.SetAddressHolders([this](const std::string& ip) { return SerialsAt(ip); });
    if (leftOut > 0) {
        MessageBox::Show(this, texts::RowsLeftOut(leftOut).toStdString());
    }
}

TickBoxBinding CMainDlg::Boxes() {
    return {m_boxSelectAll, m_boxInvert, m_selectAll, m_invert};
}

void CMainDlg::OnExit() {
    reject();
}

}  // namespace qdx::ui
