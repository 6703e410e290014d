#include "ui/dialog_keys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace qdx::ui {

bool HandleEnterKey(QDialog& dialog, const QKeyEvent& event) {
    if ((event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) ||
        (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    if (auto* button = qobject_cast<QPushButton*>(dialog.focusWidget())) {
        button->click();
    } else {
        dialog.accept();
    }
    return true;
}

}  // namespace qdx::ui
