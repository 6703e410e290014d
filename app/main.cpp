// Orvelle: lists the network cameras and manages them.
#include <QApplication>

#include "ui/texts.h"
#include "ui/tool_app.h"
#include "ui/translation.h"

namespace {
qdx::ui::CToolApp theApp;
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Message boxes without a caption of their own show this name.
    QApplication::setApplicationName(QString::fromUtf8(qdx::ui::texts::kProgramName));
    // Chinese, as the windows are written, unless the user's language is
    // English; Qt's own dialogs follow.
    qdx::ui::InstallTranslations(qdx::ui::UserLanguage());
    theApp.InitInstance();
    return 0;
}
