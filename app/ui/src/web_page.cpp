// The browser started on a camera's web page: the command from $BROWSER (or
// the desktop's opener), each candidate an argument vector, never a shell; on
// Windows without $BROWSER, the user's default browser, as the shell opens it.
#include "ui/web_page.h"

#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QWidget>

#include "model/browser_command.h"
#include "ui/message_box.h"
#include "ui/system_reads.h"
#include "ui/texts.h"

namespace qdx::ui {
namespace {

void OpenWebPage(QWidget* parent, const std::string& ip, std::int32_t port) {
    if (model::QualifiesForWebPage(ip) && model::OpensInDefaultBrowser(system::BrowserVariable())) {
        // WebAddress's text without the blank that parts it from a command line.
        if (!system::OpenInDefaultBrowser(model::WebAddress(ip, port).substr(1))) {
            MessageBox::Show(parent, model::kMsgOpenWebPageFailed,
                             model::kCaptionOpenWebPageFailed);
        }
        return;
    }
    const std::vector<std::vector<std::string>> candidates =
        model::QualifiesForWebPage(ip)
            ? model::BrowserCandidates(model::FindBrowserCommand(system::BrowserVariable()),
                                       model::WebAddress(ip, port))
            : std::vector<std::vector<std::string>>{};
    if (candidates.empty()) {
        MessageBox::Show(parent, model::kMsgOpenWebPageFailed, model::kCaptionOpenWebPageFailed);
        return;
    }
    // Each an argument vector, never a shell, tried in order until one
    // starts; when none does, that is not reported.
    for (const std::vector<std::string>& argv : candidates) {
        QStringList arguments;
        for (std::size_t i = 1; i < argv.size(); ++i) {
            arguments << QString::fromStdString(argv[i]);
        }
        if (QProcess::startDetached(QString::fromStdString(argv.front()), arguments)) {
            return;
        }
    }
    // None started: said, since nothing happening would look like a dead camera.
    MessageBox::Show(parent, texts::NoBrowser(candidates.front().front()),
                     model::kCaptionOpenWebPageFailed);
}

}  // namespace

void OpenWebPages(QWidget* parent, const std::vector<std::pair<std::string, std::int32_t>>& pages) {
    const QPointer<QWidget> alive(parent);
    for (const auto& [ip, port] : pages) {
        if (!alive) {
            return;
        }
        OpenWebPage(parent, ip, port);
    }
}

}  // namespace qdx::ui
