#include "ui/process_list.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPainter>
#include <algorithm>

#include "core/progress_cell.h"
#include "ui/failure_words.h"
#include "ui/readable_colour.h"
#include "ui/translation.h"
#include "ui/upgrade_texts.h"

namespace qdx::ui {

ProgressListModel::ProgressListModel(QObject* parent)
    : TickRowsModel(texts::kProgressCaptions, parent) {}

QVariant ProgressListModel::RowData(const model::ProgressRow& row, int role) const {
    switch (role) {
        case kProgressValueRole:
            return row.value;
        case Qt::ToolTipRole: {
            // Every cell of the row says what its outcome's code means.
            const QString tip = ProgressRowTip(row.value, row.code);
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        default:
            return {};
    }
}

QVariant ProgressListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal && section >= 0 &&
        section < model::kProgressColumnCount) {
        return QCoreApplication::translate(
            "Orvelle", texts::kProgressHeaderTips[static_cast<std::size_t>(section)]);
    }
    return TickRowsModel::headerData(section, orientation, role);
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

namespace {

// The text over the bar and over the rest of the cell, each part in the
// colour asked for where that is readable there, else in black or white: the
// colour a ticked row asks for is its own background's.
void DrawCellText(QPainter& painter, const QString& words, const QRect& cell, const QColor& text,
                  const QColor& background, const QRect& bar, const QColor& barColour) {
    painter.setBackgroundMode(Qt::TransparentMode);
    const QColor onBackground = ReadableOn(text, background);
    const QRect barInCell = bar.intersected(cell);
    const QColor onBar = barInCell.isEmpty() ? onBackground : ReadableOn(text, barColour);
    const auto draw = [&](const QColor& colour) {
        painter.setPen(colour);
        painter.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, words);
    };
    if (onBar == onBackground) {
        draw(onBackground);
        return;
    }
    const auto clipped = [&](const QRegion& region, const QColor& colour) {
        painter.save();
        painter.setClipRegion(region, Qt::IntersectClip);
        draw(colour);
        painter.restore();
    };
    clipped(QRegion(cell).subtracted(QRegion(barInCell)), onBackground);
    clipped(QRegion(barInCell), onBar);
}

}  // namespace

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
    const QColor barColour(paint.colour.r, paint.colour.g, paint.colour.b);
    QRect bar;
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
            bar = QRect(left, static_cast<int>(paint.bar.top), right - left,
                        static_cast<int>(paint.bar.bottom - paint.bar.top));
            painter.fillRect(bar, barColour);
        }
    }
    DrawCellText(painter, Tr(paint.text), cell, text, background, bar, barColour);
    painter.restore();
}

QColor ProgressDelegate::Background(const QPalette& palette, bool ticked) {
    return palette.color(QPalette::Active, ticked ? QPalette::Highlight : QPalette::Base);
}

QColor ProgressDelegate::TextColour(const QPalette& palette, bool ticked) {
    return palette.color(QPalette::Active, ticked ? QPalette::Highlight : QPalette::WindowText);
}

namespace {

bool IsTicked(const QModelIndex& index) {
    return index.siblingAtColumn(model::kProgressId)
               .data(Qt::CheckStateRole)
               .value<Qt::CheckState>() == Qt::Checked;
}

}  // namespace

void ProgressDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!IsTicked(index)) {
        return;
    }
    // The whole of a ticked row takes the colour its progress cell has, with
    // text that can be read on it.
    const QColor highlight = Background(option->palette, true);
    option->backgroundBrush = highlight;
    option->palette.setColor(
        QPalette::Text,
        ReadableOn(option->palette.color(QPalette::Active, QPalette::HighlightedText), highlight));
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (index.column() != model::kProgressPercent) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const bool ticked = IsTicked(index);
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
    connect(&model_, &QAbstractItemModel::rowsInserted, this, &CProcessList::FitIdColumn);
}

void CProcessList::FitIdColumn() {
    // The rows are numbered down the list, so the last row's number is the
    // longest: the column widens to hold its check box and that number, and
    // never narrows.
    const int rows = model_.rowCount();
    if (rows == 0) {
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int needed =
        itemDelegate()->sizeHint(option, model_.index(rows - 1, model::kProgressId)).width() +
        (showGrid() ? 1 : 0);
    if (needed > columnWidth(model::kProgressId)) {
        setColumnWidth(model::kProgressId, needed);
    }
}

CProcessList::~CProcessList() {
    // The model and the delegate are members, so they go before the view's
    // base: it lets go of them first.
    setModel(nullptr);
}

}  // namespace qdx::ui
