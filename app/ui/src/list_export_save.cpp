// The list's export: the save dialog, the file written, and the one box that
// says where it went or why it did not.
#include "ui/list_export_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "model/list_export.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace qdx::ui {

void SaveListExport(QWidget* parent, const core::DeviceRows& rows) {
    SaveFileRequest request;
    request.caption = Tr(texts::kExportCaption);
    request.nameFilters = {Tr(texts::kExportCsvFilter), Tr(texts::kExportJsonFilter)};
    request.suggestedName = QStringLiteral("cameras.csv");
    const std::optional<SaveFileChoice> choice = GetSaveFileName(parent, request);
    if (!choice) {
        return;
    }
    QString path = choice->path;
    const bool json = choice->filter == 1 || path.endsWith(QStringLiteral(".json"));
    if (QFileInfo(path).suffix().isEmpty()) {
        path += json ? QStringLiteral(".json") : QStringLiteral(".csv");
    }
    const std::string text = json ? model::ExportJson(rows) : model::ExportCsv(rows);
    QFile file(path);
    // The box names the file as the system writes paths (backslashes on Windows).
    const std::string shown = QDir::toNativeSeparators(path).toStdString();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.flush()) {
        MessageBox::Show(parent, texts::ExportFailed(shown, file.errorString().toStdString()));
        return;
    }
    MessageBox::Show(parent, texts::Exported(rows.size(), shown));
}

}  // namespace qdx::ui
