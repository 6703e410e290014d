// The main window's device commands: which rows each concerns, the questions
// asked first (an address that several listed cameras hold), the edit in the
// parameter dialog, and the request handed to the link, which journals it
// and shows its outcome.
#include <QPointer>
#include <cstring>
#include <optional>
#include <utility>

#include "core/journal.h"
#include "ui/main_dlg.h"
#include "ui/message_box.h"
#include "ui/param_dlg.h"
#include "ui/texts.h"
#include "ui/web_page.h"
#include "wire/device_info.h"

namespace qdx::ui {

void CMainDlg::OnModify() {
    const model::Selection s = model::SelectRows(Rows(), model::ListCommand::kModify);
    if (!s.message.empty()) {
        MessageBox::Show(this, s.message);
    }
    for (std::size_t row : s.rows) {
        if (const DeviceInfo* record = Rows()[row].record.get()) {
            EditAndSend(*record);
        }
    }
}

void CMainDlg::OnListDblClk(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= Rows().size()) {
        return;
    }
    if (const DeviceInfo* record = Rows()[static_cast<std::size_t>(row)].record.get()) {
        EditAndSend(*record);
    }
}

void CMainDlg::EditAndSend(const DeviceInfo& rowRecord) {
    // Compared with the record as it was when the edit began.
    const DeviceInfo before = rowRecord;
    std::memset(m_workRecord.get(), 0, sizeof(DeviceInfo));
    std::memcpy(m_workRecord.get(), &before, sizeof before);
    const QPointer<CMainDlg> alive(this);
    CParamDlg dlg(m_workRecord.get());
    dlg.SetAddressHolders([this](const std::string& ip, const std::string& serial) {
        return Rows().HoldersOf(ip, serial);
    });
    const bool accepted = dlg.exec() == QDialog::Accepted;
    if (!alive || !accepted) {
        return;
    }
    const bool macMode = dlg.MacMode() == 1;
    const std::optional<model::TargetText> target =
        model::ModifyTarget(before, *m_workRecord, macMode);
    if (!target) {
        return;  // not one byte changed: nothing sent, nothing shown
    }
    std::optional<CameraLink::Target> unicast;
    // MAC mode goes to the camera's address, which other cameras may hold.
    if (macMode) {
        const std::string ip = core::ColumnText(before, core::kColumnIp);
        const std::vector<std::string> holders = SerialsAt(ip);
        if (holders.size() >= 2 &&
            (!MessageBox::Ask(
                 this, texts::SharedAddressQuestion(texts::kActionModify, {{ip, holders}})) ||
             !alive)) {
            return;
        }
        unicast = TargetOfRowAddress(before);
    }
    m_link.Modify(before, *m_workRecord, target->data(), unicast);
}

void CMainDlg::SendToTickedRow(model::ListCommand command) {
    const model::Selection s = model::SelectRows(Rows(), command);
    if (!s.message.empty()) {
        MessageBox::Show(this, s.message);
    }
    for (std::size_t row : s.rows) {
        const DeviceInfo* record = Rows()[row].record.get();
        if (record == nullptr) {
            continue;
        }
        // Taken before a question runs the event loop.
        const bool reboot = command == model::ListCommand::kReboot;
        const std::string ip(wire::SlotText(record->NetIpAddr));
        const CameraLink::Target t = TargetOfRow(Rows()[row]);
        const QPointer<CMainDlg> alive(this);
        const bool go =
            GoOnDespiteSharedAddress(Rows()[row], reboot ? texts::kReboot : texts::kActionReset);
        if (!alive || !go) {
            return;
        }
        if (!(reboot ? m_link.Reboot(ip, t) : m_link.Reset(ip, t))) {
            return;
        }
    }
}

CameraLink::Target CMainDlg::TargetOfRow(const core::DeviceRow& row) const {
    CameraLink::Target t{row.texts[core::kColumnIp],
                         row.texts[core::kColumnSerial],
                         row.texts[core::kColumnMac],
                         {}};
    const std::vector<std::string> holders = SerialsAt(t.ip);
    if (holders.size() >= 2) {
        // Any of them may be the one that answers.
        t.serial.clear();
        t.mac.clear();
        t.detail = texts::SharedBy(core::JoinTexts(holders, ", "));
    }
    return t;
}

CameraLink::Target CMainDlg::TargetOfRowAddress(const DeviceInfo& record) const {
    const std::string ip = core::ColumnText(record, core::kColumnIp);
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        if (Rows()[i].texts[core::kColumnIp] == ip) {
            return TargetOfRow(Rows()[i]);
        }
    }
    return {ip,
            core::ColumnText(record, core::kColumnSerial),
            core::ColumnText(record, core::kColumnMac),
            {}};
}

std::vector<std::string> CMainDlg::SerialsAt(const std::string& ip) const {
    std::vector<std::string> serials;
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        if (Rows()[i].texts[core::kColumnIp] == ip) {
            serials.push_back(Rows()[i].texts[core::kColumnSerial]);
        }
    }
    return serials;
}

bool CMainDlg::GoOnDespiteSharedAddress(const core::DeviceRow& row, const std::string& action) {
    const std::string& ip = row.texts[core::kColumnIp];
    const std::vector<std::string> holders = SerialsAt(ip);
    if (holders.size() < 2) {
        return true;
    }
    return MessageBox::Ask(this, texts::SharedAddressQuestion(action, {{ip, holders}}));
}

void CMainDlg::OnRestoreSettings() {
    SendToTickedRow(model::ListCommand::kRestoreSettings);
}

void CMainDlg::OnReboot() {
    SendToTickedRow(model::ListCommand::kReboot);
}

void CMainDlg::OnTimeSync() {
    if (model::SelectRows(Rows(), model::ListCommand::kTimeSync).run) {
        m_link.TimeSync();
    }
}

void CMainDlg::OnOpenWebPage() {
    const model::Selection s = model::SelectRows(Rows(), model::ListCommand::kOpenWebPage);
    if (!s.message.empty()) {
        MessageBox::Show(this, s.message);
    }
    // Taken first: a failure's box runs the event loop, and replies may come.
    std::vector<std::pair<std::string, std::int32_t>> pages;
    for (std::size_t row : s.rows) {
        if (const DeviceInfo* record = Rows()[row].record.get()) {
            pages.emplace_back(wire::SlotText(record->NetIpAddr), wire::WebPort(*record));
        }
    }
    OpenWebPages(this, pages);
}

}  // namespace qdx::ui
