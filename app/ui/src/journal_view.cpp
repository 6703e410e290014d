#include "ui/journal_view.h"

#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>
#include <ctime>

#include "ui/message_box.h"
#include "ui/system_reads.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace qdx::ui {

void JournalOrvelle(core::JournalEntry entry, QWidget* window) {
    entry.program = "orvelle";
    if (entry.time == 0) {
        entry.time = std::time(nullptr);
    }
    if (entry.card.empty() && !entry.ip.empty()) {
        entry.card = system::CardOfAddress(entry.ip);
    }
    core::Journal& journal = core::ProcessJournal();
    if (journal.Append(entry)) {
        return;
    }
    const std::string why = journal.TakeProblem();
    if (why.empty() || window == nullptr) {
        return;
    }
    // Shown by the window's thread, without waiting for it.
    const QPointer<QWidget> alive(window);
    QMetaObject::invokeMethod(
        window,
        [alive, why] {
            if (alive) {
                MessageBox::Show(alive, texts::JournalUnwritable(why));
            }
        },
        Qt::QueuedConnection);
}

CJournalDlg::CJournalDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("journal"));
    const std::string path = core::Journal(core::JournalPath()).Path();
    setWindowTitle(Tr(texts::kJournalCaption) + QString::fromStdString(path));
    m_layout.addWidget(&m_text);
    m_text.setReadOnly(true);
    m_text.setLineWrapMode(QPlainTextEdit::NoWrap);
    QString text;
    for (const std::string& line : core::Journal::ReadLines(path)) {
        text += QString::fromStdString(line) + "\n";
    }
    m_text.setPlainText(text.isEmpty() ? Tr(texts::kJournalEmpty) : text);
    resize(900, 400);
}

}  // namespace qdx::ui
