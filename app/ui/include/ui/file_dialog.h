// The file-open dialog, behind a seam so that tests choose the file.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace qdx::ui {

struct OpenFileRequest {
    // One entry, in the form "description (pattern)": "升级文件(*.bom)".
    QString nameFilter;
};

// The full path of the file the operator chose; nothing when they cancelled.
// There is no default extension and no initial file name; the dialog has no
// read-only option to show.
std::optional<QString> GetOpenFileName(QWidget* parent, const OpenFileRequest& request);

// Test seam: while a handler is set it answers instead of a dialog. Null
// restores the dialog.
using OpenFileHandler = std::function<std::optional<QString>(const OpenFileRequest&)>;
void SetOpenFileHandler(OpenFileHandler handler);

}  // namespace qdx::ui
