// The main window's status line: how many cameras are listed, which cards the
// last search went out of, and what the system says about the search's port
// (another program holding it, replies the kernel dropped for it).
#pragma once

#include <QLabel>
#include <QString>
#include <cstdint>
#include <string>

namespace qdx::ui {

class SearchStatusLine {
  public:
    explicit SearchStatusLine(QWidget* parent) : m_label(parent) {}

    // A search goes out now: the cards the library lists for it, and what
    // the last one found about the port forgotten.
    void SearchStarting();
    // A tick of the search cycle: the port looked at. ticks: the cycle's
    // count so far; the holder is only looked for at its start.
    void WatchPort(std::uint32_t ticks);
    // The line for listed cameras.
    void Show(int listed);

    QLabel& Label() { return m_label; }
    QString Text() const { return m_label.text(); }

  private:
    QLabel m_label;
    std::string m_cardsSearched;  // empty before the first search
    bool m_noCard = false;
    std::string m_portHolder;
    std::uint64_t m_lostReplies = 0;
};

}  // namespace qdx::ui
