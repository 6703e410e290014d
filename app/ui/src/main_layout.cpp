// The main window's controls: where each sits in dialog units, its caption
// and its handler, the list's columns, and what a larger window gives the list.
// The menu bar sits over the designed area, which keeps its 612 x 292 units:
// the window is that much taller, as a dialog with a menu is.
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "ui/dialog_units.h"
#include "ui/main_dlg.h"
#include "ui/texts.h"
#include "ui/translation.h"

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

}  // namespace

void CMainDlg::CreateControls() {
    setObjectName(QString::number(IDD_MAIN));
    setWindowTitle(Tr(texts::kMainCaption));
    setFont(DialogFont());
    // It opens at its designed size and may grow; the list grows with it.
    setSizeGripEnabled(true);
    setMinimumSize(DluSize(kDialogWidth, kDialogHeight));
    resize(DluSize(kDialogWidth, kDialogHeight));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    m_client.setObjectName(QStringLiteral("client"));
    m_client.setGeometry(
        QRect(QPoint(0, m_menuBar.sizeHint().height()), DluSize(kDialogWidth, kDialogHeight)));
    CreateList();

    Place(m_boxSelectAll, kSelectAllBox);
    m_boxSelectAll.setText(Tr(kSelectAllBox.caption));
    connect(&m_boxSelectAll, &QCheckBox::clicked, this, &CMainDlg::OnSelectAll);
    Place(m_boxInvert, kInvertBox);
    m_boxInvert.setText(Tr(kInvertBox.caption));
    connect(&m_boxInvert, &QCheckBox::clicked, this, &CMainDlg::OnInvert);

    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        QPushButton& b = m_buttons[i];
        b.setParent(&m_client);
        Place(b, kButtons[i]);
        b.setText(Tr(kButtons[i].caption));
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
    connect(&m_list, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        const QModelIndex row = m_filter.mapToSource(index);
        OnListDblClk(row.isValid() ? row.row() : -1);
    });

    Place(m_clock, kClock);
    m_clock.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The status line: the cameras listed, the cards searched, what went wrong.
    Place(m_status.Label(), kStatus);
    m_status.Place(DluRect(kStatus.x, kStatus.y, kStatus.w, kStatus.h));
    m_status.Label().setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_status.Label().setTextFormat(Qt::PlainText);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &CMainDlg::UpdateStatus);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &CMainDlg::UpdateStatus);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { FitColumns(first, last); });
    connect(&m_menuBar.Filter(), &QLineEdit::textChanged, this, &CMainDlg::SetFilterText);
    UpdateStatus();

    // There is no system menu to put the About entry in; F1 opens it too.
    connect(&m_help, &QShortcut::activated, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
}

void CMainDlg::CreateList() {
    Place(m_list, kList);
    m_list.setModel(&m_filter);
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
    LayOut();
}

void CMainDlg::showEvent(QShowEvent* event) {
    if (!m_opened) {
        // It opens with the menu bar over the designed area, and wide enough
        // for every column.
        m_opened = true;
        const QSize base = DluSize(kDialogWidth, kDialogHeight);
        const int bar = m_menuBar.sizeHint().height();
        const int wide = ListWidthForColumns() + (base.width() - DluRect(0, 0, kList.w, 0).width());
        setMinimumSize(base.width(), base.height() + bar);
        resize(std::max(width(), wide), std::max(height(), base.height() + bar));
    }
    QDialog::showEvent(event);
}

int CMainDlg::ListWidthForColumns() const {
    int columns = 0;
    for (int c = 0; c < core::kColumnCount; ++c) {
        columns += m_list.columnWidth(c);
    }
    // The frame on both sides and room for the vertical scroll bar.
    return columns + 2 * m_list.frameWidth() +
           m_list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &m_list);
}

void CMainDlg::LayOut() {
    // The designed area keeps its size under the bar; the window grows to
    // hold both when it first shows.
    const int bar = m_menuBar.sizeHint().height();
    m_menuBar.setGeometry(0, 0, width(), bar);
    const QSize base = DluSize(kDialogWidth, kDialogHeight);
    m_client.setGeometry(0, bar, std::max(width(), base.width()),
                         std::max(height() - bar, base.height()));
    // The list takes what the area gained; the controls below it keep their
    // distance from the bottom edge.
    const int dx = std::max(0, m_client.width() - base.width());
    const int dy = std::max(0, m_client.height() - base.height());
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
    m_status.Place(DluRect(kStatus.x, kStatus.y, kStatus.w, kStatus.h).translated(0, dy));
}

void CMainDlg::FitColumns(int first, int last) {
    // Only the new rows are measured. An ASCII text is summed from the widths
    // of its characters, looked up once: shaping every text of a large intake
    // would cost more than listing it. The margin covers kerning.
    const QFontMetrics metrics = m_list.fontMetrics();
    if (m_charWidths[0] == 0) {
        for (int c = 0; c < 128; ++c) {
            m_charWidths[static_cast<std::size_t>(c)] =
                std::max(1, metrics.horizontalAdvance(QChar(c)));
        }
    }
    constexpr int kMargin = 12;
    // Another text is shaped only when it might not fit: more characters
    // than the widest character of the font fills the column with.
    const auto width = [&](const std::string& text, int room) {
        int sum = 0;
        for (const char ch : text) {
            const auto u = static_cast<unsigned char>(ch);
            if (u >= 0x80) {
                const QString shown = QString::fromStdString(text);
                if (shown.size() * metrics.maxWidth() <= room) {
                    return 0;
                }
                return metrics.horizontalAdvance(shown);
            }
            sum += m_charWidths[u];
        }
        return sum;
    };
    for (int c = core::kColumnIp; c < core::kColumnCount; ++c) {
        int widest = m_list.columnWidth(c);
        for (int r = std::max(first, 0); r <= last && r < m_model.rowCount(); ++r) {
            const std::string& text =
                m_model.Rows()[static_cast<std::size_t>(r)].texts[static_cast<std::size_t>(c)];
            widest = std::max(widest, width(text, widest - kMargin) + kMargin);
        }
        if (widest > m_list.columnWidth(c)) {
            m_list.setColumnWidth(c, widest);
        }
    }
}

void CMainDlg::SetColumnWidths() {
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
}

}  // namespace qdx::ui
