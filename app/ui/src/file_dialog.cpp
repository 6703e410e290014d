#include "ui/file_dialog.h"

#include <QFileDialog>
#include <utility>

namespace qdx::ui {
namespace {
OpenFileHandler& Handler() {
    static OpenFileHandler handler;  // the window's thread only
    return handler;
}
}  // namespace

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
