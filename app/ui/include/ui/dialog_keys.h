// Enter in the program's dialogs, none of which has a default button: it
// presses the push button that has the focus; with the focus anywhere else it
// closes the dialog, as Escape does.
#pragma once

class QDialog;
class QKeyEvent;

namespace qdx::ui {

// True when the key was Enter and has been handled so.
bool HandleEnterKey(QDialog& dialog, const QKeyEvent& event);

}  // namespace qdx::ui
