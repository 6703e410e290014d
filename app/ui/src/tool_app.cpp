#include "ui/tool_app.h"

#include "ui/main_dlg.h"

namespace qdx::ui {

bool CToolApp::InitInstance() {
    // No single-instance test, no command line, no settings: the window is the
    // whole program.
    CMainDlg dlg;
    dlg.exec();
    return false;
}

}  // namespace qdx::ui
