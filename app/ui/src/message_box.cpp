#include "ui/message_box.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <optional>

#include "ui/texts.h"

namespace qdx::ui {
namespace {

MessageBox::Answer& AnswerHook() {
    static MessageBox::Answer answer;
    return answer;
}

std::optional<QString>& NextFileName() {
    static std::optional<QString> name;
    return name;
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

QString FileDialog::GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter) {
    if (std::optional<QString>& next = NextFileName()) {
        const QString name = *next;
        next.reset();
        return name;
    }
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

void FileDialog::SetNextFileName(const QString& fileName) {
    NextFileName() = fileName;
}

}  // namespace qdx::ui
