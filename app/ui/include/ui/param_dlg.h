// The parameter dialog "参数修改" (dialog 129): edits one camera's working
// record, either its network settings or (box 1029 ticked) its MAC address and
// serial number. It checks and stores through the shared rules of
// core/param_rules.h and sends nothing itself.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/param_rules.h"
#include "qdxnet.h"
#include "ui/ipv4_field.h"

namespace qdx::ui {

enum ParamControlId : int {
    IDD_PARAM = 129,
    IDC_PARAM_IP = 1008,
    IDC_PARAM_GATEWAY = 1009,
    IDC_PARAM_MASK = 1010,
    IDC_PARAM_DNS1 = 1011,
    IDC_PARAM_DNS2 = 1012,
    IDC_PARAM_CONFIRM = 1016,
    IDC_PARAM_CANCEL = 1017,
    IDC_PARAM_MAC = 1027,
    IDC_PARAM_SERIAL = 1028,
    IDC_PARAM_MODE = 1029,
};

class CParamDlg : public QDialog {
  public:
    // record is the caller's working copy, read and written in place; it must
    // outlive the dialog. Opens in network mode.
    explicit CParamDlg(DeviceInfo* record, QWidget* parent = nullptr);

    // Box 1029 clicked: the address fields for network mode, the MAC and
    // serial edits for MAC mode. Texts stay in disabled fields.
    void OnModeChanged();
    // "确定": the checks, the messages in order, the record stored, accepted.
    void OnConfirm();

    // 0: network mode, 1: MAC mode, as the box was last read. The caller reads
    // it after the run to choose how the change is sent.
    int MacMode() const { return m_macMode; }

    // The serial numbers of the other listed cameras that hold an address
    // (ip, the edited camera's serial number; UTF-8). When set, confirming a
    // new address that others hold asks first; "取消" leaves the dialog open
    // with the record as it was before "确定".
    using AddressHolders =
        std::function<std::vector<std::string>(const std::string& ip, const std::string& serial)>;
    void SetAddressHolders(AddressHolders holders) { m_holders = std::move(holders); }

  protected:
    // Enter runs the checks of "确定" (on a focused push button it presses
    // that button); it never accepts an unchecked record.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OnInitDialog();
    // The fields' texts; nullopt (and said) where the address parser refuses
    // one.
    std::optional<core::ParamEdit> ReadFields();

    DeviceInfo* m_record;
    // The record as the dialog opened: the camera's address as it stands.
    const DeviceInfo m_opened;
    AddressHolders m_holders;
    int m_macMode = 0;

    // 1008 to 1012, top to bottom, and their labels.
    std::array<Ipv4Field, 5> m_addresses;
    std::array<QLabel, 7> m_labels;
    QLineEdit m_mac{this};
    QLineEdit m_serial{this};
    QCheckBox m_mode{this};
    QPushButton m_confirm{this};
    QPushButton m_cancel{this};
};

}  // namespace qdx::ui
