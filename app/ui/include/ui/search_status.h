// The main window's status line: how many cameras are listed, which cards the
// last search went out of, and what the system says about the search's port
// (another program holding it, replies the kernel dropped for it); beside it,
// in the mark colour, the rows that need a look.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>

namespace qdx::ui {

class SearchStatusLine {
  public:
    explicit SearchStatusLine(QWidget* parent);

    // A search goes out now: the cards the library lists for it, and what
    // the last one found about the port forgotten.
    void SearchStarting();
    // A tick of the search cycle: the port looked at. ticks: the cycle's
    // count so far; the holder is only looked for at its start.
    void WatchPort(std::uint32_t ticks);
    // The line for listed cameras.
    void Show(int listed);

    // What needs a look in the list; all zero says nothing.
    struct Counts {
        int conflicts = 0;   // rows marked for a shared address or serial number
        int outside = 0;     // rows in none of this computer's subnets
        int shown = -1;      // rows the filter shows; -1: no filter
        bool stale = false;  // the rows predate a batch change
    };
    void ShowCounts(const Counts& counts);
    // Where the line sits; the counts follow the status text in it.
    void Place(const QRect& area);

    QLabel& Label() { return m_label; }
    QLabel& Attention() { return m_attention; }
    QString Text() const { return m_label.text(); }
    QString AttentionText() const { return m_attention.text(); }

  private:
    void Arrange();

    QLabel m_label;
    QLabel m_attention;
    QRect m_area;
    std::string m_cardsSearched;  // empty before the first search
    bool m_noCard = false;
    std::string m_portHolder;
    std::uint64_t m_lostReplies = 0;
};

}  // namespace qdx::ui
