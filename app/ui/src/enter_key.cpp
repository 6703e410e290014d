#include "ui/enter_key.h"

#include <QKeyEvent>
#include <QPushButton>

namespace qdx::ui {

bool HandleEnterKey(const QWidget& dialog, const QKeyEvent& event,
                    const std::function<void()>& elsewhere) {
    if ((event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) ||
        (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    if (auto* button = qobject_cast<QPushButton*>(dialog.focusWidget())) {
        button->click();
    } else {
        elsewhere();
    }
    return true;
}

}  // namespace qdx::ui
