// Orvelle: lists the network cameras and manages them.
#include <QApplication>

#include "ui/texts.h"
#include "ui/tool_app.h"

namespace {
qdx::ui::CToolApp theApp;
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Message boxes without a caption of their own show this name.
    QApplication::setApplicationName(QString::fromUtf8(qdx::ui::texts::kProgramName));
    qdx::ui::InstallQtTranslations();
    theApp.InitInstance();
    return 0;
}
