#include "ui/tool_app.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "ui/main_dlg.h"

namespace qdx::ui {

bool CToolApp::InitInstance() {
    // No single-instance test, no command line, no settings: the window is the
    // whole program.
    CMainDlg dlg;
    dlg.exec();
    return false;
}

bool InstallQtTranslations() {
    // They live as long as the application; loaded once.
    static QTranslator qt;
    static QTranslator qtbase;
    static bool installed = false;
    if (installed) {
        return true;
    }
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    for (auto* t : {&qtbase, &qt}) {
        const QString name = t == &qt ? QStringLiteral("qt") : QStringLiteral("qtbase");
        if (t->load(chinese, name, QStringLiteral("_"), dir)) {
            QCoreApplication::installTranslator(t);
            any = true;
        }
    }
    installed = any;
    return any;
}

}  // namespace qdx::ui
