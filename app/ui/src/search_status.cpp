// The status line under the device list: the cameras listed, the cards
// searched, and the search port's trouble, in the mark colour when there is
// some.
#include "ui/search_status.h"

#include <algorithm>

#include "ui/system_reads.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace qdx::ui {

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
}

}  // namespace qdx::ui
