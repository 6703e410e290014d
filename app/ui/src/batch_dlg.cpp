#include "ui/batch_dlg.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <algorithm>

#include "base/texts.h"
#include "core/camera_address.h"
#include "core/gbk_codec.h"
#include "core/param_rules.h"
#include "ui/batch_texts.h"
#include "ui/device_list_model.h"
#include "ui/failure_words.h"
#include "ui/message_box.h"
#include "ui/plain_text.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "wire/device_info.h"

namespace qdx::ui {
namespace {

int g_confirmWaitMs = 6500;
// A modify answers within three attempts of about a second each.
constexpr int kSendTimeoutMs = 5000;

enum Column { kSerial, kOldIp, kNewIp, kMask, kGateway, kState, kNote, kColumns };

// A column of labels is as wide as its longest label in the window's
// language (70 pixels at least); the fields follow it.
int LabelColumn(const QFontMetrics& metrics, const char* a, const char* b) {
    return std::max(
        70, std::max(metrics.horizontalAdvance(Tr(a)), metrics.horizontalAdvance(Tr(b))) + 6);
}

// The state column fits its longest word in the window's language.
int StateColumnWidth(const QFontMetrics& metrics) {
    int widest = metrics.horizontalAdvance(Tr(texts::kBatchConflictState));
    for (const core::BatchState st :
         {core::BatchState::kPlanned, core::BatchState::kSent, core::BatchState::kAcknowledged,
          core::BatchState::kConfirmed, core::BatchState::kFailed}) {
        widest = std::max(widest, metrics.horizontalAdvance(Tr(core::BatchStateText(st))));
    }
    return std::max(60, widest + 12);
}

template <std::size_t N>
QString Shown(const char (&slot)[N]) {
    return QString::fromStdString(core::GbkToUtf8(wire::SlotText(slot)));
}

}  // namespace

void CBatchDlg::SetConfirmWaitMs(int ms) {
    g_confirmWaitMs = ms;
}

CBatchDlg::CBatchDlg(CameraLink& link, const core::DeviceRows& listed,
                     std::vector<const DeviceInfo*> cameras, QWidget* parent)
    : QDialog(parent), m_link(link), m_listed(listed), m_cameras(std::move(cameras)) {
    setObjectName(QStringLiteral("batch"));
    setWindowTitle(Tr(texts::kBatchCaption));
    resize(820, 420);
    const int left = LabelColumn(fontMetrics(), texts::kBatchStartLabel, texts::kBatchMaskLabel);
    const int right = LabelColumn(fontMetrics(), texts::kBatchStepLabel, texts::kBatchGatewayLabel);
    const int second = 10 + left + 150 + 20;  // the second pair of columns
    // A label, and its field right of it.
    const auto row = [](QLabel& l, const char* text, QWidget& field, int x, int y, int width,
                        int fieldWidth) {
        l.setText(Tr(text));
        l.setGeometry(x, y, width, 24);
        field.setGeometry(x + width, y, fieldWidth, 24);
    };
    row(m_startLabel, texts::kBatchStartLabel, m_start, 10, 10, left, 150);
    row(m_stepLabel, texts::kBatchStepLabel, m_step, second, 10, right, 80);
    row(m_maskLabel, texts::kBatchMaskLabel, m_mask, 10, 40, left, 150);
    row(m_gatewayLabel, texts::kBatchGatewayLabel, m_gateway, second, 40, right, 150);
    m_start.setObjectName(QStringLiteral("batchStart"));
    m_step.setObjectName(QStringLiteral("batchStep"));
    m_step.setRange(1, 255);
    m_mask.setObjectName(QStringLiteral("batchMask"));
    m_gateway.setObjectName(QStringLiteral("batchGateway"));
    m_gateway.setToolTip(Tr(texts::kBatchGatewayTip));
    m_note.setObjectName(QStringLiteral("batchNote"));
    m_note.setGeometry(second + right + 160, 10, std::max(200, 650 - second - right), 54);
    m_note.setWordWrap(true);
    m_note.setTextFormat(Qt::PlainText);  // it may name cameras

    m_table.setObjectName(QStringLiteral("batchTable"));
    m_table.setGeometry(10, 72, 800, 300);
    m_table.setColumnCount(kColumns);
    QStringList headers;
    for (const char* caption : texts::kBatchColumns) {
        headers << Tr(caption);
    }
    m_table.setHorizontalHeaderLabels(headers);
    m_table.verticalHeader()->hide();
    m_table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table.horizontalHeader()->setStretchLastSection(true);
    m_table.setColumnWidth(kSerial, 120);
    for (int c : {kOldIp, kNewIp, kMask, kGateway}) {
        m_table.setColumnWidth(c, 110);
    }
    m_table.setColumnWidth(kState, StateColumnWidth(fontMetrics()));

    m_run.setObjectName(QStringLiteral("batchRun"));
    m_run.setText(Tr(texts::kBatchRun));
    m_run.setGeometry(600, 382, 90, 28);
    m_close.setObjectName(QStringLiteral("batchClose"));
    m_close.setText(Tr(texts::kBatchClose));
    m_close.setGeometry(700, 382, 90, 28);
    for (QPushButton* b : {&m_run, &m_close}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(&m_run, &QPushButton::clicked, this, &CBatchDlg::OnStart);
    connect(&m_close, &QPushButton::clicked, this, &QDialog::reject);

    // The first ticked camera's address and mask to start from.
    if (!m_cameras.empty()) {
        m_start.setText(Shown(m_cameras.front()->NetIpAddr));
        m_mask.setText(Shown(m_cameras.front()->NetMask));
    }
    for (Ipv4Field* f : {&m_start, &m_mask, &m_gateway}) {
        for (int p = 0; p < 4; ++p) {
            connect(&f->Octet(p), &QLineEdit::textChanged, this, &CBatchDlg::Replan);
        }
    }
    connect(&m_step, &QSpinBox::valueChanged, this, &CBatchDlg::Replan);
    connect(&m_link, &CameraLink::SearchReply, this,
            [this](const DeviceInfo& reply) { OnEvent(MSG_MC_SEARCH_REPLY, &reply); });
    connect(&m_link, &CameraLink::BatchModifyOutcome, this,
            [this](int code) { OnEvent(code, nullptr); });

    m_sendTimer.setSingleShot(true);
    connect(&m_sendTimer, &QTimer::timeout, this, &CBatchDlg::OnSendTimeout);
    m_confirmTimer.setSingleShot(true);
    connect(&m_confirmTimer, &QTimer::timeout, this, &CBatchDlg::EndConfirm);
    Replan();
}

void CBatchDlg::Replan() {
    if (m_running || m_finished) {
        return;
    }
    core::BatchSettings s;
    std::string problem;
    // Every field through the address parser: the plan, and the cameras,
    // get its canonical text.
    const auto read = [&](const Ipv4Field& field, const char* label) {
        const std::string typed = field.text().toStdString();
        const std::optional<std::string> canonical = core::CanonicalDotted(typed);
        if (!canonical && problem.empty()) {
            problem = texts::BadAddressField(label, typed);
        }
        return canonical.value_or(typed);
    };
    s.start = read(m_start, texts::kBatchStartLabel);
    s.step = static_cast<std::uint32_t>(m_step.value());
    s.mask = m_mask.isBlank() ? std::string() : read(m_mask, texts::kBatchMaskLabel);
    s.gateway = m_gateway.isBlank() ? std::string() : read(m_gateway, texts::kBatchGatewayLabel);
    std::string planProblem;
    m_changes = core::PlanBatch(m_cameras, s, m_listed, false, &planProblem);
    if (problem.empty()) {
        problem = planProblem;
    } else {
        m_changes.clear();
    }
    std::size_t conflicts = 0;
    for (core::BatchChange& c : m_changes) {
        conflicts += c.problems.empty() ? 0 : 1;
    }
    // "开始" only where it would start: every field read and no conflict.
    m_run.setEnabled(problem.empty() && conflicts == 0 && !m_changes.empty());
    if (!problem.empty()) {
        m_note.setText(QString::fromStdString(problem));
    } else if (conflicts > 0) {
        m_note.setText(Tr(texts::kBatchConflicts).arg(conflicts));
    } else {
        m_note.setText(Tr(texts::kBatchInOrder).arg(m_changes.size()));
    }
    m_table.setRowCount(static_cast<int>(m_changes.size()));
    for (std::size_t i = 0; i < m_changes.size(); ++i) {
        ShowRow(i);
    }
}

void CBatchDlg::ShowRow(std::size_t i) {
    const core::BatchChange& c = m_changes[i];
    const int r = static_cast<int>(i);
    const bool ok = c.problems.empty();
    const QString cells[kColumns] = {
        Shown(c.before.strSerialNo),
        Shown(c.before.NetIpAddr),
        QString::fromStdString(c.newIp),
        ok ? Shown(c.after.NetMask) : QString(),
        ok ? Shown(c.after.NetGateway) : QString(),
        Tr(ok ? core::BatchStateText(c.state) : texts::kBatchConflictState),
        ok ? Tr(c.unchanged && c.detail.empty() ? std::string(texts::kBatchUnchanged) : c.detail)
           : QString::fromStdString(
                 core::JoinTexts(c.problems, base::Translated(texts::kBatchProblemSeparator))),
    };
    for (int col = 0; col < kColumns; ++col) {
        QTableWidgetItem* item = m_table.item(r, col);
        if (item == nullptr) {
            m_table.setItem(r, col, std::make_unique<QTableWidgetItem>().release());
            item = m_table.item(r, col);
        }
        item->setText(cells[col]);
        item->setToolTip(PlainTooltip(cells[kNote]));
        const bool failed = c.state == core::BatchState::kFailed;
        const bool confirmed = c.state == core::BatchState::kConfirmed;
        item->setBackground(!ok || failed ? QBrush(MarkColour())
                            : confirmed   ? QBrush(QColor(200, 235, 200))
                                          : QBrush());
    }
}

void CBatchDlg::OnStart() {
    if (m_running || m_finished) {
        return;
    }
    Replan();
    std::vector<std::string> conflicts;
    for (const core::BatchChange& c : m_changes) {
        for (const std::string& p : c.problems) {
            conflicts.push_back(core::GbkToUtf8(wire::SlotText(c.before.strSerialNo)) +
                                base::Translated(texts::kBatchConflictOf) + p);
        }
    }
    if (m_changes.empty() || !conflicts.empty()) {
        MessageBox::Show(this, conflicts.empty() ? m_note.text().toStdString()
                                                 : base::Translated(texts::kBatchRefused) +
                                                       core::JoinTexts(conflicts, "\n"));
        return;
    }
    m_running = true;
    for (Ipv4Field* f : {&m_start, &m_mask, &m_gateway}) {
        f->setEnabled(false);
    }
    m_step.setEnabled(false);
    m_run.setEnabled(false);
    m_next = 0;
    SendNext();
}

void CBatchDlg::SendNext() {
    while (m_next < m_changes.size() && m_changes[m_next].unchanged) {
        m_changes[m_next].state = core::BatchState::kConfirmed;
        ShowRow(m_next++);
    }
    if (m_next >= m_changes.size()) {
        StartConfirm();
        return;
    }
    core::BatchChange& c = m_changes[m_next];
    if (!m_link.SendBatchModify(c)) {
        QTimer::singleShot(CameraLink::kModifySettleMs, this, &CBatchDlg::SendNext);
        return;
    }
    c.state = core::BatchState::kSent;
    ShowRow(m_next);
    m_sendTimer.start(kSendTimeoutMs);
}

void CBatchDlg::OnSendTimeout() {
    if (m_next < m_changes.size() && m_changes[m_next].state == core::BatchState::kSent) {
        m_changes[m_next].state = core::BatchState::kFailed;
        m_changes[m_next].detail = texts::kBatchNoReply;
        m_link.AbandonBatchModify();
        ShowRow(m_next);
        ++m_next;
        SendNext();
    }
}

void CBatchDlg::OnEvent(std::int32_t code, const DeviceInfo* reply) {
    if (code == MSG_MC_SEARCH_REPLY && reply != nullptr && m_confirming) {
        bool waiting = false;
        for (std::size_t i = 0; i < m_changes.size(); ++i) {
            core::BatchChange& c = m_changes[i];
            if (c.state == core::BatchState::kAcknowledged ||
                c.state == core::BatchState::kFailed) {
                if (!c.unchanged && core::ConfirmsChange(c, *reply)) {
                    c.state = core::BatchState::kConfirmed;
                    c.detail.clear();
                    ShowRow(i);
                }
            }
            waiting = waiting || c.state == core::BatchState::kAcknowledged;
        }
        if (!waiting) {
            EndConfirm();
        }
        return;
    }
    // A camera may answer the multicast modify with either reply code.
    const bool acknowledged = code == MSG_MC_MODIFY_REPLY || code == MSG_UC_MODIFY_REPLY;
    if ((acknowledged || code == EVT_MODIFY_FAILED) && m_running && !m_confirming &&
        m_next < m_changes.size() && m_changes[m_next].state == core::BatchState::kSent) {
        m_sendTimer.stop();
        core::BatchChange& c = m_changes[m_next];
        c.state = acknowledged ? core::BatchState::kAcknowledged : core::BatchState::kFailed;
        if (code == EVT_MODIFY_FAILED) {
            // The failure's text, and why, as the main window's box says it.
            c.detail = QCoreApplication::translate("Orvelle", "%1（%2）")
                           .arg(QString::fromUtf8(texts::kBatchModifyFailed),
                                EventFailureText(EVT_MODIFY_FAILED))
                           .toStdString();
        }
        ShowRow(m_next);
        ++m_next;
        QTimer::singleShot(CameraLink::kModifySettleMs, this, &CBatchDlg::SendNext);
    }
}

void CBatchDlg::StartConfirm() {
    m_confirming = true;
    m_note.setText(Tr(texts::kBatchConfirming));
    m_link.Search();
    m_confirmTimer.start(g_confirmWaitMs);
}

void CBatchDlg::EndConfirm() {
    if (!m_confirming) {
        return;
    }
    m_confirming = false;
    m_confirmTimer.stop();
    std::size_t confirmed = 0;
    // The verdicts of the search: a failure at sending has its line already.
    std::vector<const core::BatchChange*> judged;
    for (std::size_t i = 0; i < m_changes.size(); ++i) {
        core::BatchChange& c = m_changes[i];
        if (c.state == core::BatchState::kAcknowledged) {
            c.state = core::BatchState::kFailed;
            c.detail = texts::kBatchNotSeen;
            ShowRow(i);
            judged.push_back(&c);
        } else if (c.state == core::BatchState::kConfirmed && !c.unchanged) {
            judged.push_back(&c);
        }
        confirmed += c.state == core::BatchState::kConfirmed ? 1 : 0;
    }
    for (const core::BatchChange* change : judged) {
        m_link.JournalBatchVerdict(*change);
    }
    m_running = false;
    m_finished = true;
    m_note.setText(Tr(texts::kBatchDone).arg(confirmed).arg(m_changes.size() - confirmed));
}

}  // namespace qdx::ui
