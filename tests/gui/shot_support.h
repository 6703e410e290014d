// What the GUI tests and the picture programs share, with no test seam in it
// (the pictures run against the installed kind of library): a window saved as
// PNG, and a camera listed as the library would report it.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdio>

#include "qdxnet.h"
#include "ui/main_dlg.h"

namespace qdx::test {

// The widget's picture at path; program names who says so, on stdout or, when
// the file cannot be written, on stderr.
inline bool SaveShot(const char* program, QWidget& w, const QString& path) {
    if (!w.grab().save(path, "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, qPrintable(path));
        return false;
    }
    std::printf("%s: saved %s\n", program, qPrintable(path));
    return true;
}

// A search reply as the library would report it, straight into the window's
// callback (a copy: the callback's data is the library's, not const).
inline void List(ui::CMainDlg& dlg, const DeviceInfo& record) {
    DeviceInfo copy = record;
    ui::CMainDlg::EventCallback(MSG_MC_SEARCH_REPLY, &copy, &dlg);
}

}  // namespace qdx::test
