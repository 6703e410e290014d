#include "ui/param_dlg.h"

#include <QKeyEvent>

#include <cstring>

#include "core/camera_address.h"
#include "core/device_marks.h"
#include "core/gbk_codec.h"
#include "ui/dialog_units.h"
#include "ui/enter_key.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "wire/device_info.h"

namespace qdx::ui {
namespace {

// Dialog 129: 215 x 203 dialog units of "宋体" 10 pt.
constexpr int kDialogWidth = 215;
constexpr int kDialogHeight = 203;
constexpr BaseUnits kUnits = kBaseUnits10pt;

// The rows, top to bottom: five address fields, the MAC and serial edits.
constexpr int kRowTop = 14;
constexpr int kRowPitch = 19;
constexpr int kLabelX = 20;
constexpr int kLabelWidth = 42;
constexpr int kFieldX = 66;
constexpr int kFieldWidth = 106;
constexpr int kFieldHeight = 13;
constexpr std::array<std::string_view, 7> kLabels{
    core::kLabelIp,   core::kLabelGateway, core::kLabelMask,  core::kLabelDns1,
    core::kLabelDns2, core::kLabelMac,     core::kLabelSerial};
constexpr std::array<int, 5> kAddressIds{IDC_PARAM_IP, IDC_PARAM_GATEWAY, IDC_PARAM_MASK,
                                         IDC_PARAM_DNS1, IDC_PARAM_DNS2};

QRect Row(int row, int x, int w) {
    return DluRect(x, kRowTop + row * kRowPitch, w, kFieldHeight, kUnits);
}

template <std::size_t N>
QString Shown(const char (&slot)[N]) {
    return QString::fromStdString(core::GbkToUtf8(wire::SlotText(slot)));
}

}  // namespace

CParamDlg::CParamDlg(DeviceInfo* record, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_record(record),
      m_opened(*record) {
    setObjectName(QString::number(IDD_PARAM));
    setWindowTitle(Tr(texts::kParamCaption));
    setFont(DialogFont(10));
    setFixedSize(DluSize(kDialogWidth, kDialogHeight, kUnits));

    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        QLabel& label = m_labels[i];
        label.setParent(this);
        label.setText(Tr(kLabels[i]));
        label.setGeometry(Row(static_cast<int>(i), kLabelX, kLabelWidth));
        label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    for (std::size_t i = 0; i < m_addresses.size(); ++i) {
        Ipv4Field& field = m_addresses[i];
        field.setParent(this);
        field.setObjectName(QString::number(kAddressIds[i]));
        field.setGeometry(Row(static_cast<int>(i), kFieldX, kFieldWidth));
    }
    m_mac.setObjectName(QString::number(IDC_PARAM_MAC));
    m_mac.setGeometry(Row(5, kFieldX, kFieldWidth));
    m_serial.setObjectName(QString::number(IDC_PARAM_SERIAL));
    m_serial.setGeometry(Row(6, kFieldX, kFieldWidth));

    // Right of the MAC and serial rows, too small for its caption to show.
    m_mode.setObjectName(QString::number(IDC_PARAM_MODE));
    m_mode.setText(Tr(texts::kParamModeBox));
    m_mode.setGeometry(
        DluRect(kFieldX + kFieldWidth + 6, kRowTop + 5 * kRowPitch + 10, 9, 11, kUnits));
    connect(&m_mode, &QCheckBox::clicked, this, &CParamDlg::OnModeChanged);

    const int buttonsTop = kRowTop + 7 * kRowPitch + 14;
    m_confirm.setObjectName(QString::number(IDC_PARAM_CONFIRM));
    m_confirm.setText(Tr(texts::kParamConfirm));
    m_confirm.setGeometry(DluRect(42, buttonsTop, 50, 16, kUnits));
    connect(&m_confirm, &QPushButton::clicked, this, &CParamDlg::OnConfirm);
    m_cancel.setObjectName(QString::number(IDC_PARAM_CANCEL));
    m_cancel.setText(Tr(texts::kParamCancel));
    m_cancel.setGeometry(DluRect(123, buttonsTop, 50, 16, kUnits));
    connect(&m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QPushButton* b : {&m_confirm, &m_cancel}) {
        // Neither is, or becomes, the default button: Enter is keyPressEvent's.
        b->setDefault(false);
        b->setAutoDefault(false);
    }

    // Tab runs top to bottom, then the box and the two buttons.
    QWidget* previous = &m_addresses[0];
    for (QWidget* w : std::initializer_list<QWidget*>{&m_addresses[1], &m_addresses[2],
                                                      &m_addresses[3], &m_addresses[4], &m_mac,
                                                      &m_serial, &m_mode, &m_confirm, &m_cancel}) {
        setTabOrder(previous, w);
        previous = w;
    }
    OnInitDialog();
}

void CParamDlg::OnInitDialog() {
    m_addresses[0].setText(Shown(m_record->NetIpAddr));
    m_addresses[1].setText(Shown(m_record->NetGateway));
    m_addresses[2].setText(Shown(m_record->NetMask));
    m_addresses[3].setText(Shown(m_record->NetDns1));
    m_addresses[4].setText(Shown(m_record->NetDns2));
    m_mac.setText(Shown(m_record->NetMacAddr));
    m_serial.setText(Shown(m_record->strSerialNo));
    m_mac.setEnabled(false);
    m_serial.setEnabled(false);
    m_mode.setChecked(m_macMode == 1);
    m_addresses[0].setFocus();
}

void CParamDlg::OnModeChanged() {
    m_macMode = m_mode.isChecked() ? 1 : 0;
    for (Ipv4Field& field : m_addresses) {
        field.setEnabled(m_macMode == 0);
    }
    m_mac.setEnabled(m_macMode == 1);
    m_serial.setEnabled(m_macMode == 1);
}

std::optional<core::ParamEdit> CParamDlg::ReadFields() {
    core::ParamEdit e;
    e.macMode = m_macMode == 1;
    // Each address as the parser gives it back; MAC mode does not read 1008.
    std::string* const targets[5] = {&e.ip, &e.gateway, &e.mask, &e.dns1, &e.dns2};
    for (std::size_t i = 0; i < m_addresses.size(); ++i) {
        const std::string typed = m_addresses[i].text().toStdString();
        if (i == 0 && e.macMode) {
            *targets[i] = typed;
            continue;
        }
        const std::optional<std::string> canonical = core::CanonicalDotted(typed);
        if (!canonical) {
            MessageBox::Show(this, texts::BadAddressField(kLabels[i], typed));
            return std::nullopt;
        }
        *targets[i] = *canonical;
    }
    e.mac = m_mac.text().toStdString();
    e.serial = m_serial.text().toStdString();
    return e;
}

void CParamDlg::OnConfirm() {
    m_macMode = m_mode.isChecked() ? 1 : 0;
    const QString recordMac = Shown(m_record->NetMacAddr);
    const std::optional<core::ParamEdit> read = ReadFields();
    if (!read) {
        return;  // said; the dialog stays open, the record as it was
    }
    const core::ParamEdit& edit = *read;
    if (!edit.macMode) {
        m_mac.setText(recordMac);  // network mode discards what the field holds
    }
    const DeviceInfo before = *m_record;
    const core::ConfirmOutcome out = core::ConfirmParams(*m_record, edit);
    for (const std::string& message : out.messages) {
        MessageBox::Show(this, message);
    }
    if (edit.macMode && out.resetMacField) {
        m_mac.setText(recordMac);
    }
    if (!out.accepted) {
        return;
    }
    // Never a camera on its gateway's address (the gateway rule asks exactly
    // that of an address ending in .1); a record that came so is left alone
    // as long as neither text is edited.
    const std::string ipText = core::GbkToUtf8(wire::SlotText(m_record->NetIpAddr));
    const std::string onGateway =
        core::MovedOntoGatewayProblem(core::GbkToUtf8(wire::SlotText(m_opened.NetIpAddr)),
                                      core::GbkToUtf8(wire::SlotText(m_opened.NetGateway)), ipText,
                                      core::GbkToUtf8(wire::SlotText(m_record->NetGateway)));
    if (!onGateway.empty()) {
        MessageBox::Show(this, onGateway);
        *m_record = before;
        return;
    }
    // A new address that another listed camera holds: two cameras on one
    // address answer as one, and both would be lost to every later command.
    // New against the camera's record as the dialog opened: a failed gateway
    // check has already stored the typed address, so the record of a moment
    // ago may hold it too.
    const std::string ip = core::GbkToUtf8(wire::SlotText(m_record->NetIpAddr));
    if (m_holders && ip != core::GbkToUtf8(wire::SlotText(m_opened.NetIpAddr))) {
        const std::vector<std::string> holders =
            m_holders(ip, core::GbkToUtf8(wire::SlotText(m_opened.strSerialNo)));
        if (!holders.empty() &&
            !MessageBox::Ask(this, core::HeldAddressMessage(ip, holders) + "，确定继续修改吗？")) {
            *m_record = before;
            return;
        }
    }
    accept();
}

void CParamDlg::keyPressEvent(QKeyEvent* event) {
    // Without a default button Enter would accept the record unchecked.
    if (!HandleEnterKey(*this, *event, [this] { OnConfirm(); })) {
        QDialog::keyPressEvent(event);
    }
}

}  // namespace qdx::ui
