// Enter in the program's dialogs, none of which has a default button.
#pragma once

#include <functional>

class QKeyEvent;
class QWidget;

namespace qdx::ui {

// For Enter (main or keypad, no other modifier): presses the push button of
// dialog that has the focus, or else runs elsewhere, and gives true. Gives
// false for every other key, which the dialog then handles as usual.
bool HandleEnterKey(const QWidget& dialog, const QKeyEvent& event,
                    const std::function<void()>& elsewhere);

}  // namespace qdx::ui
