#include "ui/file_dialog.h"

#include <QFileDialog>
#include <algorithm>
#include <utility>

namespace qdx::ui {
namespace {
OpenFileHandler& Handler() {
    static OpenFileHandler handler;  // the window's thread only
    return handler;
}
SaveFileHandler& SaveHandler() {
    static SaveFileHandler handler;
    return handler;
}
}  // namespace

void SetSaveFileHandler(SaveFileHandler handler) {
    SaveHandler() = std::move(handler);
}

std::optional<SaveFileChoice> GetSaveFileName(QWidget* parent, const SaveFileRequest& request) {
    if (SaveHandler()) {
        return SaveHandler()(request);
    }
    QFileDialog dialog(parent, request.caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.nameFilters);
    dialog.selectFile(request.suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const auto filter = static_cast<int>(
        std::max<qsizetype>(0, request.nameFilters.indexOf(dialog.selectedNameFilter())));
    return SaveFileChoice{dialog.selectedFiles().first(), filter};
}

void SetOpenFileHandler(OpenFileHandler handler) {
    Handler() = std::move(handler);
}

std::optional<QString> GetOpenFileName(QWidget* parent, const OpenFileRequest& request) {
    if (Handler()) {
        return Handler()(request);
    }
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(request.nameFilter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

}  // namespace qdx::ui
