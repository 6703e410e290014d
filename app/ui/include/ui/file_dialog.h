// The file-open dialog, behind a seam so that tests choose the file.
#pragma once

#include <QString>
#include <QStringList>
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

// The file-save dialog: the path chosen and the filter it was chosen under.
struct SaveFileRequest {
    QString caption;
    // Entries in the form "description (pattern)", the first one selected.
    QStringList nameFilters;
    QString suggestedName;
};
struct SaveFileChoice {
    QString path;
    int filter = 0;  // index into nameFilters
};
std::optional<SaveFileChoice> GetSaveFileName(QWidget* parent, const SaveFileRequest& request);

using SaveFileHandler = std::function<std::optional<SaveFileChoice>(const SaveFileRequest&)>;
void SetSaveFileHandler(SaveFileHandler handler);

}  // namespace qdx::ui
