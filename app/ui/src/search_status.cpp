// The status line under the device list: the cameras listed, the cards
// searched, and the search port's trouble, in the mark colour when there is
// some; after it the counts of the rows that need a look.
#include "ui/search_status.h"

#include <algorithm>

#include "ui/menu_texts.h"
#include "ui/system_reads.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace qdx::ui {

SearchStatusLine::SearchStatusLine(QWidget* parent) : m_label(parent), m_attention(parent) {
    m_attention.setObjectName(QStringLiteral("attention"));
    m_attention.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_attention.setTextFormat(Qt::PlainText);
    m_attention.setStyleSheet(QStringLiteral("color: #b00020;"));
}

void SearchStatusLine::Place(const QRect& area) {
    m_area = area;
    Arrange();
}

void SearchStatusLine::Arrange() {
    // The status text keeps its whole width; the counts take what is left.
    const int textWidth = m_label.fontMetrics().horizontalAdvance(m_label.text()) + 6;
    const int first = std::min(textWidth, m_area.width());
    m_label.setGeometry(m_area.x(), m_area.y(), first, m_area.height());
    m_attention.setGeometry(m_area.x() + first, m_area.y(), m_area.width() - first,
                            m_area.height());
}

void SearchStatusLine::ShowCounts(const Counts& counts) {
    QString text;
    if (counts.shown >= 0) {
        text += texts::Tr(texts::kStatusShown).arg(counts.shown);
    }
    if (counts.conflicts > 0) {
        text += texts::Tr(texts::kStatusConflicts).arg(counts.conflicts);
    }
    if (counts.outside > 0) {
        text += texts::Tr(texts::kStatusOutside).arg(counts.outside);
    }
    if (counts.stale) {
        text += texts::Tr(texts::kStatusStale);
    }
    m_attention.setText(text);
}

void SearchStatusLine::SearchStarting() {
    // The cards as the library lists them for this search.
    const base::CardChoice cards = system::SearchCards();
    m_cardsSearched = cards.cards.empty() ? std::string() : cards.Names();
    m_noCard = cards.cards.empty();
    m_portHolder.clear();
    m_lostReplies = 0;
}

void SearchStatusLine::WatchPort(std::uint32_t ticks) {
    // The search's socket is this process's own; another one on the port means
    // the search could not bind it and hears nothing.
    if (auto dropped = system::SearchPortDrops()) {
        m_lostReplies = std::max(m_lostReplies, *dropped);
    } else if (m_portHolder.empty() && ticks <= 2) {
        m_portHolder = system::SearchPortHolder();
    }
}

void SearchStatusLine::Show(int listed) {
    if (!m_portHolder.empty()) {
        m_label.setStyleSheet(QStringLiteral("color: #b00020;"));
        m_label.setText(Tr(texts::kStatusPortHeld).arg(QString::fromStdString(m_portHolder)));
        Arrange();
        return;
    }
    m_label.setStyleSheet(m_lostReplies > 0 ? QStringLiteral("color: #b00020;") : QString());
    QString text = Tr(texts::kStatusListed).arg(listed);
    if (m_noCard) {
        text += Tr(texts::kStatusNoCard);
    } else if (!m_cardsSearched.empty()) {
        text += Tr(texts::kStatusCards).arg(QString::fromStdString(m_cardsSearched));
    }
    if (m_lostReplies > 0) {
        text += Tr(texts::kStatusLost).arg(m_lostReplies);
    }
    m_label.setText(text);
    Arrange();
}

}  // namespace qdx::ui
