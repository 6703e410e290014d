// Orvelle's part of the journal of changes (core/journal.h): the entries it
// writes, the one message when the journal cannot be written, and a window
// that shows the journal.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <string>

#include "core/journal.h"

class QWidget;

namespace qdx::ui {

// Appends an Orvelle entry (any thread). A journal that cannot be written is
// said once, in a box the window's thread shows; the work goes on.
void JournalOrvelle(core::JournalEntry entry, QWidget* window);

// The journal's lines, newest last, read-only.
class CJournalDlg : public QDialog {
  public:
    explicit CJournalDlg(QWidget* parent = nullptr);
    QString Text() const { return m_text.toPlainText(); }

  private:
    QPlainTextEdit m_text{this};
    QVBoxLayout m_layout{this};
};

}  // namespace qdx::ui
