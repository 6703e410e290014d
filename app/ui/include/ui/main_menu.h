// The strip over the device list: the menu bar that carries what the list's
// context menu has (batch modify, export, the journal, the About box) and the
// filter box at its right end.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <functional>

namespace qdx::ui {

// The filter's text box. Enter keeps the focus here (it does not close the
// window); Escape empties a box that holds text and closes the window only
// when the box is already empty.
class FilterBox : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

struct MainMenuCommands {
    std::function<void()> batchModify;
    std::function<void()> exportList;
    std::function<void()> journal;
    std::function<void()> about;
};

class MainMenuBar : public QMenuBar {
  public:
    MainMenuBar(QWidget* parent, MainMenuCommands commands);
    FilterBox& Filter() { return m_filter; }

  private:
    MainMenuCommands m_commands;
    QWidget m_corner;
    QHBoxLayout m_cornerLayout{&m_corner};
    QLabel m_filterLabel;
    FilterBox m_filter;
};

}  // namespace qdx::ui
