#include "ui/message_box.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <utility>

#include "ui/texts.h"
#include "ui/translation.h"

namespace qdx::ui {
namespace {

MessageBox::Answer& AnswerHook() {
    static MessageBox::Answer answer;
    return answer;
}

MessageBox::DetailAnswer& DetailHook() {
    static MessageBox::DetailAnswer answer;
    return answer;
}

MessageBox::AskAnswer& AskHook() {
    static MessageBox::AskAnswer answer;
    return answer;
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a box shows: a marked text in the windows' language; a text that was
// built (already translated) or that is no marked text stays as it is.
std::string Shown(std::string_view text) {
    return Tr(text).toStdString();
}

}  // namespace

void MessageBox::Show(QWidget* parent, std::string_view text, std::string_view caption,
                      const std::function<void(QDialog*)>& opened) {
    ShowWithDetail(parent, text, {}, caption, opened);
}

void MessageBox::ShowWithDetail(QWidget* parent, std::string_view text, std::string_view detail,
                                std::string_view caption,
                                const std::function<void(QDialog*)>& opened) {
    const std::string title =
        Shown(caption.empty() ? std::string_view(texts::kProgramName) : caption);
    const std::string shown = Shown(text);
    // A copy: the answer may set the next one.
    if (const DetailAnswer answer = DetailHook()) {
        answer(title, shown, Shown(detail));
        return;
    }
    if (const Answer answer = AnswerHook()) {
        answer(title, shown);
        return;
    }
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, FromUtf8(title), FromUtf8(shown),
                                             QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("messageBox"));
    // Messages name cameras by their own texts: shown as written, never as markup.
    box->setTextFormat(Qt::PlainText);
    if (!detail.empty()) {
        box->setInformativeText(FromUtf8(Shown(detail)));
        // Plain as the text: the words may quote a camera's own.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            label->setTextFormat(Qt::PlainText);
        }
    }
    const QPointer<QMessageBox> alive(box.get());
    if (opened) {
        opened(box.get());  // no event runs before exec takes over
    }
    box->exec();
    if (!alive) {
        (void)box.release();  // its parent went while it was up, and took it along
    }
}

bool MessageBox::Ask(QWidget* parent, std::string_view text, std::string_view caption) {
    const std::string title =
        Shown(caption.empty() ? std::string_view(texts::kProgramName) : caption);
    const std::string shown = Shown(text);
    if (const AskAnswer ask = AskHook()) {
        return ask(title, shown);
    }
    if (const Answer answer = AnswerHook()) {
        answer(title, shown);
        return true;
    }
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, FromUtf8(title),
                                             FromUtf8(shown), QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("questionBox"));
    box->setTextFormat(Qt::PlainText);
    QPushButton* yes = box->addButton(Tr(texts::kParamConfirm), QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(Tr(texts::kParamCancel), QMessageBox::RejectRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    const QPointer<QMessageBox> alive(box.get());
    box->exec();
    if (!alive) {
        (void)box.release();
        return false;
    }
    return box->clickedButton() == yes;
}

void MessageBox::SetAskAnswer(AskAnswer answer) {
    AskHook() = std::move(answer);
}

void MessageBox::SetAnswer(Answer answer) {
    AnswerHook() = std::move(answer);
}

void MessageBox::SetDetailAnswer(DetailAnswer answer) {
    DetailHook() = std::move(answer);
}

}  // namespace qdx::ui
