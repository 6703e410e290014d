// The main window's menu bar and filter box.
#include "ui/main_menu.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <utility>

#include "ui/menu_texts.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace qdx::ui {

void FilterBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        if (text().isEmpty()) {
            // The window's, as from any other control: the menu bar on the
            // way up would take it for its own.
            QCoreApplication::sendEvent(window(), event);
        } else {
            clear();
            event->accept();
        }
        return;
    }
    QLineEdit::keyPressEvent(event);
}

MainMenuBar::MainMenuBar(QWidget* parent, MainMenuCommands commands)
    : QMenuBar(parent), m_commands(std::move(commands)) {
    setObjectName(QStringLiteral("menu"));
    // The menus name the command's window; the entries are those of the
    // list's context menu, so that either way leads to the same place.
    QMenu* devices = addMenu(texts::Tr(texts::kMenuDevices));
    devices->addAction(Tr(texts::kBatchMenu), this, [this] { m_commands.batchModify(); });
    devices->addAction(Tr(texts::kJournalMenu), this, [this] { m_commands.journal(); });
    QMenu* list = addMenu(texts::Tr(texts::kMenuList));
    list->addAction(Tr(texts::kExportMenu), this, [this] { m_commands.exportList(); });
    QMenu* help = addMenu(texts::Tr(texts::kMenuHelp));
    help->addAction(Tr(texts::kAboutMenu), this, [this] { m_commands.about(); });

    m_cornerLayout.setContentsMargins(0, 1, 4, 1);
    m_cornerLayout.setSpacing(4);
    m_filterLabel.setText(texts::Tr(texts::kFilterLabel));
    m_filter.setObjectName(QStringLiteral("filter"));
    m_filter.setPlaceholderText(texts::Tr(texts::kFilterHint));
    m_filter.setClearButtonEnabled(true);
    m_filter.setMinimumWidth(m_filter.fontMetrics().horizontalAdvance(m_filter.placeholderText()) +
                             40);
    m_filterLabel.setBuddy(&m_filter);
    m_cornerLayout.addWidget(&m_filterLabel);
    m_cornerLayout.addWidget(&m_filter);
    setCornerWidget(&m_corner, Qt::TopRightCorner);
}

}  // namespace qdx::ui
