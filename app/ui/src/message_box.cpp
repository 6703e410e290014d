#include "ui/message_box.h"

#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <utility>

#include "ui/texts.h"

namespace qdx::ui {
namespace {

MessageBox::Answer& AnswerHook() {
    static MessageBox::Answer answer;
    return answer;
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void MessageBox::Show(QWidget* parent, std::string_view text, std::string_view caption,
                      const std::function<void(QDialog*)>& opened) {
    const std::string title(caption.empty() ? std::string_view(texts::kProgramName) : caption);
    // A copy: the answer may set the next one.
    if (const Answer answer = AnswerHook()) {
        answer(title, std::string(text));
        return;
    }
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, FromUtf8(title), FromUtf8(text),
                                             QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("messageBox"));
    const QPointer<QMessageBox> alive(box.get());
    if (opened) {
        opened(box.get());  // no event runs before exec takes over
    }
    box->exec();
    if (!alive) {
        (void)box.release();  // its parent went while it was up, and took it along
    }
}

void MessageBox::SetAnswer(Answer answer) {
    AnswerHook() = std::move(answer);
}

}  // namespace qdx::ui
