// The journal's entries written by Orvelle, and its window: a table with a
// filter by camera and time, and the CSV of what it shows.
#include "ui/journal_view.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <ctime>
#include <iterator>

#include "core/csv.h"
#include "ui/file_dialog.h"
#include "ui/menu_texts.h"
#include "ui/message_box.h"
#include "ui/system_reads.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace qdx::ui {

void JournalOrvelle(core::JournalEntry entry, QWidget* window) {
    entry.program = "orvelle";
    if (entry.time == 0) {
        entry.time = std::time(nullptr);
    }
    if (entry.card.empty() && !entry.ip.empty()) {
        entry.card = system::CardOfAddress(entry.ip);
    }
    core::Journal& journal = core::ProcessJournal();
    if (journal.Append(entry)) {
        return;
    }
    const std::string why = journal.TakeProblem();
    if (why.empty() || window == nullptr) {
        return;
    }
    // Shown by the window's thread, without waiting for it.
    const QPointer<QWidget> alive(window);
    QMetaObject::invokeMethod(
        window,
        [alive, why] {
            if (alive) {
                MessageBox::Show(alive, texts::JournalUnwritable(why));
            }
        },
        Qt::QueuedConnection);
}

namespace {

QString J(const char* text) {
    return texts::Tr(text);
}

// An action's or outcome's code in words; a code without words as it is.
QString Word(const std::string& code) {
    for (const auto& [key, word] : texts::kJournalWords) {
        if (code == key) {
            return J(word);
        }
    }
    return QString::fromStdString(code);
}

QString ChangeText(const core::JournalEntry& entry) {
    QStringList parts;
    for (const model::FieldChange& c : model::ChangesOf(entry)) {
        parts << J(texts::kJournalChangeForm)
                     .arg(J(texts::kJournalFieldNames[static_cast<int>(c.field)]),
                          QString::fromStdString(c.before), QString::fromStdString(c.after));
    }
    return parts.join(J(texts::kJournalChangeSeparator));
}

constexpr int kColumnCount = static_cast<int>(std::size(texts::kJournalColumns));

}  // namespace

QStringList JournalCells(const core::JournalEntry& entry) {
    const QString time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(entry.time))
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString program = entry.program == "orvelle" ? QStringLiteral("Orvelle")
                                                       : QString::fromStdString(entry.program);
    const std::string& camera = entry.serial.empty() ? entry.mac : entry.serial;
    return {time,
            program,
            Word(entry.action),
            QString::fromStdString(camera),
            QString::fromStdString(entry.ip),
            Word(entry.outcome),
            ChangeText(entry),
            J(entry.detail.c_str())};
}

std::string JournalCsv(const std::vector<core::JournalRecord>& records,
                       const std::vector<std::size_t>& shown) {
    std::vector<std::string> header;
    for (const char* caption : texts::kJournalColumns) {
        header.push_back(J(caption).toStdString());
    }
    std::string csv = "\xEF\xBB\xBF" + core::CsvLine(header) + "\r\n";
    for (std::size_t i : shown) {
        const core::JournalEntry& entry = records[i].entry;
        QStringList cells = JournalCells(entry);
        // The file keeps the time as stored: UTC, whatever this computer's zone.
        cells[0] = QString::fromStdString(core::IsoTime(entry.time));
        std::vector<std::string> fields;
        for (const QString& cell : cells) {
            fields.push_back(cell.toStdString());
        }
        csv += core::CsvLine(fields) + "\r\n";
    }
    return csv;
}

CJournalDlg::CJournalDlg(QWidget* parent, const std::string& path) : QDialog(parent) {
    setObjectName(QStringLiteral("journal"));
    const std::string file = path.empty() ? core::Journal(core::JournalPath()).Path() : path;
    setWindowTitle(Tr(texts::kJournalCaption) + QString::fromStdString(file));
    m_contents = core::ReadJournal(file);

    m_cameraLabel.setText(J(texts::kJournalCamera));
    m_camera.setObjectName(QStringLiteral("camera"));
    m_camera.setPlaceholderText(J(texts::kJournalCameraHint));
    m_camera.setClearButtonEnabled(true);
    m_camera.setMinimumWidth(m_camera.fontMetrics().horizontalAdvance(m_camera.placeholderText()) +
                             40);
    m_cameraLabel.setBuddy(&m_camera);
    m_byTime.setObjectName(QStringLiteral("byTime"));
    m_byTime.setText(J(texts::kJournalTime));
    m_untilLabel.setText(J(texts::kJournalUntil));
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The span offered first is the journal's own, to the second.
    const std::time_t first =
        m_contents.records.empty() ? std::time(nullptr) : m_contents.records.front().entry.time;
    const std::time_t last =
        m_contents.records.empty() ? first : m_contents.records.back().entry.time;
    for (auto [edit, t] : {std::pair{&m_from, first}, std::pair{&m_to, last}}) {
        edit->setDisplayFormat(format);
        edit->setDateTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)));
        edit->setEnabled(false);
    }
    m_from.setObjectName(QStringLiteral("from"));
    m_to.setObjectName(QStringLiteral("to"));
    m_export.setObjectName(QStringLiteral("export"));
    m_export.setText(J(texts::kJournalExport));
    m_export.setAutoDefault(false);
    for (QWidget* w : std::initializer_list<QWidget*>{&m_cameraLabel, &m_camera, &m_byTime, &m_from,
                                                      &m_untilLabel, &m_to}) {
        m_bar.addWidget(w);
    }
    m_bar.addStretch(1);
    m_bar.addWidget(&m_export);
    m_layout.addLayout(&m_bar);
    m_layout.addWidget(&m_table);
    m_layout.addWidget(&m_note);

    m_table.setObjectName(QStringLiteral("entries"));
    m_table.setColumnCount(kColumnCount);
    QStringList captions;
    for (const char* caption : texts::kJournalColumns) {
        captions << J(caption);
    }
    m_table.setHorizontalHeaderLabels(captions);
    m_table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table.setWordWrap(false);
    m_table.verticalHeader()->hide();
    m_table.horizontalHeader()->setStretchLastSection(true);

    connect(&m_camera, &QLineEdit::textChanged, this, &CJournalDlg::FilterFromBoxes);
    connect(&m_byTime, &QCheckBox::toggled, this, [this](bool on) {
        m_from.setEnabled(on);
        m_to.setEnabled(on);
        FilterFromBoxes();
    });
    connect(&m_from, &QDateTimeEdit::dateTimeChanged, this, &CJournalDlg::FilterFromBoxes);
    connect(&m_to, &QDateTimeEdit::dateTimeChanged, this, &CJournalDlg::FilterFromBoxes);
    connect(&m_export, &QPushButton::clicked, this, &CJournalDlg::OnExport);
    SetFilter({});
    // Wide enough for every column as filled, within reason.
    int columns = 0;
    for (int c = 0; c < kColumnCount; ++c) {
        columns += m_table.columnWidth(c);
    }
    resize(std::clamp(columns + 60, 1000, 1500), 440);
}

void CJournalDlg::FilterFromBoxes() {
    model::JournalFilter filter;
    filter.camera = m_camera.text().trimmed().toStdString();
    if (m_byTime.isChecked()) {
        filter.from = static_cast<std::time_t>(m_from.dateTime().toSecsSinceEpoch());
        filter.to = static_cast<std::time_t>(m_to.dateTime().toSecsSinceEpoch());
    }
    SetFilter(filter);
}

void CJournalDlg::SetFilter(const model::JournalFilter& filter) {
    m_shown = model::FilterJournal(m_contents.records, filter);
    Fill();
}

void CJournalDlg::Fill() {
    m_table.setRowCount(0);
    m_table.setRowCount(static_cast<int>(m_shown.size()));
    for (std::size_t r = 0; r < m_shown.size(); ++r) {
        const QStringList cells = JournalCells(m_contents.records[m_shown[r]].entry);
        for (int c = 0; c < kColumnCount; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The line as stored, for whoever needs every field.
            item->setToolTip(QString::fromStdString(m_contents.records[m_shown[r]].line));
            m_table.setItem(static_cast<int>(r), c, item);
        }
    }
    m_table.resizeColumnsToContents();
    m_table.scrollToBottom();
    if (m_contents.records.empty() && m_contents.unreadable == 0) {
        m_note.setText(Tr(texts::kJournalEmpty));
        return;
    }
    QString note = J(texts::kJournalShown)
                       .arg(static_cast<qulonglong>(m_shown.size()))
                       .arg(static_cast<qulonglong>(m_contents.records.size()));
    if (m_contents.unreadable > 0) {
        note += J(texts::kJournalUnreadable).arg(static_cast<qulonglong>(m_contents.unreadable));
    }
    m_note.setText(note);
}

QString CJournalDlg::Cell(int row, int column) const {
    const QTableWidgetItem* item = m_table.item(row, column);
    return item ? item->text() : QString();
}

void CJournalDlg::OnExport() {
    SaveFileRequest request;
    request.caption = J(texts::kJournalExportCaption);
    request.nameFilters = {Tr(texts::kExportCsvFilter)};
    request.suggestedName = QStringLiteral("journal.csv");
    const std::optional<SaveFileChoice> choice = GetSaveFileName(this, request);
    if (!choice) {
        return;
    }
    QString path = choice->path;
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".csv");
    }
    const std::string csv = JournalCsv(m_contents.records, m_shown);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) !=
            static_cast<qint64>(csv.size()) ||
        !file.flush()) {
        MessageBox::Show(this, J(texts::kJournalExportFailed)
                                   .arg(QDir::toNativeSeparators(path), file.errorString())
                                   .toStdString());
        return;
    }
    MessageBox::Show(this, J(texts::kJournalExported)
                               .arg(static_cast<qulonglong>(m_shown.size()))
                               .arg(QDir::toNativeSeparators(path))
                               .toStdString());
}

}  // namespace qdx::ui
