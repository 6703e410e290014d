// What the lists' models share: every row shows its texts centred, column 0
// carries its tick, the header its caption from a table of texts. The rows
// and their rules live in core; a model only tells the view what changed.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/tick_rules.h"
#include "ui/translation.h"

namespace qdx::ui {

template <typename RowList, std::size_t N>
class TickRowsModel : public QAbstractTableModel {
  public:
    using Row = std::remove_cvref_t<decltype(std::declval<const RowList&>()[0])>;

    explicit TickRowsModel(const std::array<const char*, N>& captions, QObject* parent = nullptr)
        : QAbstractTableModel(parent), captions_(captions) {}

    const RowList& Rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(N);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) {
            return {};
        }
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
                return QString::fromStdString(row.texts[static_cast<std::size_t>(index.column())]);
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            case Qt::CheckStateRole:
                if (index.column() == 0) {
                    return row.ticked ? Qt::Checked : Qt::Unchecked;
                }
                return {};
            default:
                return RowData(row, role);
        }
    }

    // The operator's click on a row's check box.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole || index.column() != 0 || !index.isValid() ||
            index.row() >= rowCount()) {
            return false;
        }
        rows_.SetTick(static_cast<std::size_t>(index.row()),
                      value.value<Qt::CheckState>() == Qt::Checked);
        RowsChanged(index.row(), index.row());
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) {
            return Qt::NoItemFlags;
        }
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.column() == 0) {
            f |= Qt::ItemIsUserCheckable;
        }
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(N)) {
            return {};
        }
        switch (role) {
            case Qt::DisplayRole:
                return Tr(captions_[static_cast<std::size_t>(section)]);
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            default:
                return {};
        }
    }

    // The rules of the two boxes; give the states to write back.
    core::TickBoxes SelectAll(core::TickBoxes read) {
        const core::TickBoxes out = core::OnSelectAllRule(read, rows_);
        RowsChanged(0, rowCount() - 1);
        return out;
    }
    core::TickBoxes Invert(core::TickBoxes read) {
        const core::TickBoxes out = core::OnInvertRule(read, rows_);
        RowsChanged(0, rowCount() - 1);
        return out;
    }

  protected:
    // Roles beyond the texts, the alignment and the tick.
    virtual QVariant RowData(const Row& /*row*/, int /*role*/) const { return {}; }

    void RowsChanged(int first, int last) {
        if (first <= last) {
            emit dataChanged(index(first, 0), index(last, static_cast<int>(N) - 1));
        }
    }

    RowList rows_;

  private:
    std::array<const char*, N> captions_;
};

}  // namespace qdx::ui
