#include "ui/message_box.h"

#include <QMessageBox>
#include <utility>

#include "ui/texts.h"

namespace qdx::ui {
namespace {
MessageHandler& Handler() {
    static MessageHandler handler;  // the window's thread only, as the boxes
    return handler;
}
}  // namespace

void SetMessageHandler(MessageHandler handler) {
    Handler() = std::move(handler);
}

void ShowMessage(QWidget* parent, const QString& text, const QString& caption) {
    const QString title = caption.isEmpty() ? QString::fromUtf8(texts::kProgramName) : caption;
    if (Handler()) {
        Handler()(parent, text, title);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace qdx::ui
