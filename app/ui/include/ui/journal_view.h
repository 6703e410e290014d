// Orvelle's part of the journal of changes (core/journal.h): the entries it
// writes, the one message when the journal cannot be written, and a window
// that shows the journal as a table, filtered by camera and by time, and
// exports what it shows as CSV.
#pragma once

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "core/journal.h"
#include "model/journal_table.h"

class QWidget;

namespace qdx::ui {

// Appends an Orvelle entry (any thread). A journal that cannot be written is
// said once, in a box the window's thread shows; the work goes on.
void JournalOrvelle(core::JournalEntry entry, QWidget* window);

// The journal's entries, oldest first, one row each: time, program, action,
// camera, address, outcome, old -> new, detail. Read-only.
class CJournalDlg : public QDialog {
  public:
    // path: the journal's file; empty: this user's.
    explicit CJournalDlg(QWidget* parent = nullptr, const std::string& path = {});

    // The filter from now on (what the boxes set).
    void SetFilter(const model::JournalFilter& filter);
    // "导出…": the rows shown, as CSV, where the operator says.
    void OnExport();
    // The rows' texts as shown, for tests and the export.
    QString Cell(int row, int column) const;
    int ShownRows() const { return m_table.rowCount(); }
    // The text for the empty journal, or the count line.
    QString Note() const { return m_note.text(); }

  private:
    void FilterFromBoxes();
    void Fill();

    core::JournalContents m_contents;
    std::vector<std::size_t> m_shown;
    QVBoxLayout m_layout{this};
    QHBoxLayout m_bar;
    QLabel m_cameraLabel;
    QLineEdit m_camera;
    QCheckBox m_byTime;
    QDateTimeEdit m_from;
    QLabel m_untilLabel;
    QDateTimeEdit m_to;
    QPushButton m_export;
    QTableWidget m_table;
    QLabel m_note;
};

// What a journal entry's cells say, in the journal table's column order.
QStringList JournalCells(const core::JournalEntry& entry);
// The CSV of the given records: a header line, one line a record, CRLF line
// ends, UTF-8 with a byte-order mark; the time as stored (UTC).
std::string JournalCsv(const std::vector<core::JournalRecord>& records,
                       const std::vector<std::size_t>& shown);

}  // namespace qdx::ui
