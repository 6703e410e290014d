// The upgrade dialog's list (control 1019): the rows of model::ProgressRows,
// check boxes in the first column, and the "Percent" column painted as a bar
// from each row's progress value.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>
#include <cstdint>
#include <string>
#include <vector>

#include "model/progress_rows.h"
#include "ui/tick_rows_model.h"

class QPainter;

namespace qdx::ui {

// The row's progress value (its item data), under this role of every cell.
inline constexpr int kProgressValueRole = Qt::UserRole;

class ProgressListModel : public TickRowsModel<model::ProgressRows, model::kProgressColumnCount> {
  public:
    explicit ProgressListModel(QObject* parent = nullptr);

    void AddTable(const model::UpgradeDeviceTable& table);
    std::size_t AddRow(std::string ip, std::string name, std::string softVer);
    void MarkTarget(std::size_t row) { rows_.MarkTarget(row); }
    model::ReportOutcome ApplyReport(const core::UpgradeReport& report, int& finishedCount,
                                     int targetCount);
    void MarkRestarts(const std::vector<std::string>& heard);
    // Gives the rows it judged.
    std::vector<std::size_t> MarkRestarts(const std::vector<model::HeardCamera>& heard);

    // The captions, and a tooltip that says in words what each column holds.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  protected:
    QVariant RowData(const model::ProgressRow& row, int role) const override;

  private:
    void RowChanged(std::size_t row);
};

// Paints one progress cell: the background, the outline-less rectangle with
// whatever brush the painter holds (the list's holds none), the bar, and the
// text centred on one line over the whole cell, without a background of its
// own. The text takes the colour text where that has a contrast of 4.5:1 with
// what lies under it, on the bar and beside it each, else black or white
// there. The bar's geometry is core::LayoutProgressCell's.
void DrawProgressCell(QPainter& painter, std::int32_t value, const QColor& background,
                      const QColor& text, const QRect& cell);

class ProgressDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Column 3 is ours whatever the row's selection; every other cell is the
    // list's own.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Every other cell of a ticked row: the highlight colour behind a text
    // readable on it.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    // A ticked row's cell takes the highlight colour for both its background
    // and its text; any other the window's background and its frame colour.
    // Where a text colour is unreadable on what lies under it, the cell's
    // text is drawn in black or white there instead.
    static QColor Background(const QPalette& palette, bool ticked);
    static QColor TextColour(const QPalette& palette, bool ticked);
};

class CProcessList : public QTableView {
  public:
    explicit CProcessList(QWidget* parent = nullptr);
    ~CProcessList() override;
    CProcessList(const CProcessList&) = delete;
    CProcessList& operator=(const CProcessList&) = delete;
    ProgressListModel& Items() { return model_; }
    const ProgressListModel& Items() const { return model_; }

  private:
    // The "ID" column holds the check box and the number of every row.
    void FitIdColumn();

    ProgressListModel model_;
    ProgressDelegate delegate_;
};

}  // namespace qdx::ui
