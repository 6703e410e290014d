#include "ui/process_list.h"

#include <QHeaderView>
#include <QPainter>
#include <algorithm>

#include "core/progress_cell.h"
#include "ui/translation.h"
#include "ui/upgrade_texts.h"

namespace qdx::ui {

ProgressListModel::ProgressListModel(QObject* parent)
    : TickRowsModel(texts::kProgressCaptions, parent) {}

QVariant ProgressListModel::RowData(const model::ProgressRow& row, int role) const {
    return role == kProgressValueRole ? QVariant(row.value) : QVariant();
}

void ProgressListModel::AddTable(const model::UpgradeDeviceTable& table) {
    const auto n = static_cast<int>(model::UpgradeTableLength(table));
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

model::ReportOutcome ProgressListModel::ApplyReport(const core::UpgradeReport& report,
                                                    int& finishedCount, int targetCount) {
    const model::ReportOutcome out =
        model::ApplyUpgradeReport(rows_, report, finishedCount, targetCount);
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

std::vector<std::size_t> ProgressListModel::MarkRestarts(
    const std::vector<model::HeardCamera>& heard) {
    const std::vector<std::size_t> changed = rows_.MarkRestarts(heard);
    for (std::size_t row : changed) {
        RowChanged(row);
    }
    return changed;
}

void ProgressListModel::RowChanged(std::size_t row) {
    RowsChanged(static_cast<int>(row), static_cast<int>(row));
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
    painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, Tr(paint.text));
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
    if (index.column() != model::kProgressPercent) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const bool ticked = index.siblingAtColumn(model::kProgressId)
                            .data(Qt::CheckStateRole)
                            .value<Qt::CheckState>() == Qt::Checked;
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
    for (int c = 0; c < model::kProgressColumnCount; ++c) {
        setColumnWidth(c, model::kProgressColumnWidths[static_cast<std::size_t>(c)]);
    }
}

CProcessList::~CProcessList() {
    // The model and the delegate are members, so they go before the view's
    // base: it lets go of them first.
    setModel(nullptr);
}

}  // namespace qdx::ui
