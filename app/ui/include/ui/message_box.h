// The program's message boxes: modal, the text and one OK button, titled with
// the program's name unless a caption is given. Tests answer them through the
// seam instead of a window.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace qdx::ui {

// Shows the box and returns once it is closed. On the window's thread only.
void ShowMessage(QWidget* parent, const QString& text, const QString& caption = {});

// Test seam: while a handler is set, every message goes to it (with the caption
// the box would have had) instead of to a box. Null restores the boxes.
using MessageHandler =
    std::function<void(QWidget* parent, const QString& text, const QString& caption)>;
void SetMessageHandler(MessageHandler handler);

}  // namespace qdx::ui
