#include "ui/process_list.h"

#include <QHeaderView>
#include <QPainter>
#include <algorithm>

#include "core/progress_cell.h"
#include "ui/upgrade_texts.h"

namespace qdx::ui {

int ProgressListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProgressListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : core::kProgressColumnCount;
}

QVariant ProgressListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const core::ProgressRow& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(row.texts[static_cast<std::size_t>(index.column())]);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case Qt::CheckStateRole:
            if (index.column() == core::kProgressId) {
                return row.ticked ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case kProgressValueRole:
            return row.value;
        default:
            return {};
    }
}

bool ProgressListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != core::kProgressId || !index.isValid() ||
        index.row() >= rowCount()) {
        return false;
    }
    rows_.SetTick(static_cast<std::size_t>(index.row()),
                  value.value<Qt::CheckState>() == Qt::Checked);
    // The bar's colours follow the tick.
    emit dataChanged(index, index.siblingAtColumn(core::kProgressColumnCount - 1));
    return true;
}

Qt::ItemFlags ProgressListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == core::kProgressId) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QVariant ProgressListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= core::kProgressColumnCount) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromUtf8(texts::kProgressCaptions[static_cast<std::size_t>(section)]);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
    }
}

void ProgressListModel::AddTable(const core::UpgradeDeviceTable& table) {
    const auto n = static_cast<int>(core::UpgradeTableLength(table));
    if (n == 0) {
        return;
    }
    beginInsertRows({}, rowCount(), rowCount() + n - 1);
    rows_.AddTable(table);
    endInsertRows();
}

std::size_t ProgressListModel::AddRow(std::string ip, std::string name, std::string softVer) {
    const int n = rowCount();
    beginInsertRows({}, n, n);
    const std::size_t row = rows_.AddRow(std::move(ip), std::move(name), std::move(softVer));
    endInsertRows();
    return row;
}

core::ReportOutcome ProgressListModel::ApplyReport(const core::UpgradeReport& report,
                                                   int& finishedCount, int targetCount) {
    const core::ReportOutcome out =
        core::ApplyUpgradeReport(rows_, report, finishedCount, targetCount);
    if (out.applied) {
        RowChanged(static_cast<std::size_t>(report.rowIndex));
    }
    return out;
}

void ProgressListModel::MarkRestarts(const std::vector<std::string>& heard) {
    for (std::size_t row : rows_.MarkRestarts(heard)) {
        RowChanged(row);
    }
}

core::TickBoxes ProgressListModel::SelectAll(core::TickBoxes read) {
    const core::TickBoxes out = core::OnSelectAllRule(read, rows_);
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, core::kProgressColumnCount - 1));
    }
    return out;
}

core::TickBoxes ProgressListModel::Invert(core::TickBoxes read) {
    const core::TickBoxes out = core::OnInvertRule(read, rows_);
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, core::kProgressColumnCount - 1));
    }
    return out;
}

void ProgressListModel::RowChanged(std::size_t row) {
    const int r = static_cast<int>(row);
    emit dataChanged(index(r, 0), index(r, core::kProgressColumnCount - 1));
}

void DrawProgressCell(QPainter& painter, std::int32_t value, const QColor& background,
                      const QColor& text, const QRect& cell) {
    // The list's rectangles end before right and bottom, Qt's on them.
    const core::CellRect c{cell.left(), cell.top(), cell.left() + cell.width(),
                           cell.top() + cell.height()};
    const core::ProgressCellPaint paint = core::LayoutProgressCell(value, c);
    painter.save();
    painter.fillRect(cell, background);
    painter.setPen(Qt::NoPen);
    painter.drawRect(
        QRect(QPoint(cell.left(), cell.top()), QPoint(cell.right() + 1, cell.bottom())));
    if (!paint.bar.Empty()) {
        // A camera's value may ask for a bar of any width: what lies beyond
        // the device is never seen, so the rectangle stops there and fits an
        // int.
        const QRect device = painter.window();
        const auto clampX = [&](std::int64_t x) {
            return static_cast<int>(
                std::clamp<std::int64_t>(x, device.left() - 1, device.right() + 2));
        };
        const int left = clampX(paint.bar.left);
        const int right = clampX(paint.bar.right);
        if (right > left) {
            painter.fillRect(QRect(left, static_cast<int>(paint.bar.top), right - left,
                                   static_cast<int>(paint.bar.bottom - paint.bar.top)),
                             QColor(paint.colour.r, paint.colour.g, paint.colour.b));
        }
    }
    painter.setPen(text);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromStdString(paint.text));
    painter.restore();
}

QColor ProgressDelegate::Background(const QPalette& palette, bool ticked) {
    return palette.color(QPalette::Active, ticked ? QPalette::Highlight : QPalette::Base);
}

QColor ProgressDelegate::TextColour(const QPalette& palette, bool ticked) {
    return palette.color(QPalette::Active, ticked ? QPalette::Highlight : QPalette::WindowText);
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (index.column() != core::kProgressPercent) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const bool ticked =
        index.siblingAtColumn(core::kProgressId).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
        Qt::Checked;
    painter->setFont(option.font);
    DrawProgressCell(*painter, index.data(kProgressValueRole).toInt(),
                     Background(option.palette, ticked), TextColour(option.palette, ticked),
                     option.rect);
}

CProcessList::CProcessList(QWidget* parent) : QTableView(parent) {
    setModel(&model_);
    setItemDelegate(&delegate_);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setFocusPolicy(Qt::StrongFocus);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);  // "ID" is narrower than the style's minimum
    header->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < core::kProgressColumnCount; ++c) {
        setColumnWidth(c, core::kProgressColumnWidths[static_cast<std::size_t>(c)]);
    }
}

CProcessList::~CProcessList() {
    // The model and the delegate are members, so they go before the view's
    // base: it lets go of them first.
    setModel(nullptr);
}

}  // namespace qdx::ui
