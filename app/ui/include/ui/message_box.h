// Every message box of the program goes through here, so that tests can
// answer them at once instead of a person (KeePassXC's
// MessageBox::setNextAnswer does the same). Window thread only. The file
// dialog has its seam in ui/file_dialog.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class QDialog;
class QWidget;

namespace qdx::ui {

class MessageBox {
  public:
    // A modal box with the text and one OK button; it returns when the box has
    // been closed. An empty caption shows the program's name. opened, when
    // given, learns the box right before it runs, so that it can be closed
    // from elsewhere (it may be gone when the caller looks again: hold it in a
    // QPointer). A parent that goes while the box is up takes the box along.
    // Texts are UTF-8.
    static void Show(QWidget* parent, std::string_view text, std::string_view caption = {},
                     const std::function<void(QDialog*)>& opened = {});
    // The same box with a second line under text: what text's failure means
    // (UTF-8). An empty detail is the box above.
    static void ShowWithDetail(QWidget* parent, std::string_view text, std::string_view detail,
                               std::string_view caption = {},
                               const std::function<void(QDialog*)>& opened = {});

    // A modal question with "确定" and "取消"; true for "确定". Texts UTF-8.
    static bool Ask(QWidget* parent, std::string_view text, std::string_view caption = {});

    // Test seam for Ask: while set, no question is shown; the function's
    // result is the answer. Without it, a set Answer takes the question
    // too, and stands for "确定".
    using AskAnswer = std::function<bool(const std::string& caption, const std::string& text)>;
    static void SetAskAnswer(AskAnswer answer);

    // Test seam: while an answer is set, no box is shown; each goes to answer
    // with the caption it would have shown, which stands for a click on OK.
    // An empty function shows real boxes again.
    using Answer = std::function<void(const std::string& caption, const std::string& text)>;
    static void SetAnswer(Answer answer);

    // Test seam that sees the second line too: while set, it takes every box
    // of Show and ShowWithDetail (detail empty for a box without one) before
    // an Answer would.
    using DetailAnswer = std::function<void(const std::string& caption, const std::string& text,
                                            const std::string& detail)>;
    static void SetDetailAnswer(DetailAnswer answer);
};

}  // namespace qdx::ui
