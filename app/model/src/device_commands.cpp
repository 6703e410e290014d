#include "model/device_commands.h"

#include <algorithm>
#include <cstring>

#include "wire/device_info.h"

namespace qdx::model {

Selection SelectRows(const core::DeviceRows& rows, ListCommand command) {
    Selection out;
    if (rows.empty()) {
        return out;
    }
    if (command == ListCommand::kTimeSync) {
        out.run = true;  // the request reaches every camera; ticks play no part
        return out;
    }
    std::vector<std::size_t> ticked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].ticked) {
            ticked.push_back(i);
        }
    }
    if (ticked.empty()) {
        out.message = command == ListCommand::kModify ? kMsgSelectDeviceToEdit : kMsgSelectDevice;
        return out;
    }
    switch (command) {
        case ListCommand::kModify:
            ticked.resize(1);  // the others are ignored
            break;
        case ListCommand::kRestoreSettings:
        case ListCommand::kReboot:
            if (ticked.size() > 1) {
                out.message = kMsgOnlyOneDevice;
                return out;
            }
            break;
        case ListCommand::kOpenWebPage:
        case ListCommand::kTimeSync:
            break;
    }
    out.run = true;
    out.rows = std::move(ticked);
    return out;
}

TargetText TargetTextOf(const DeviceInfo& record) {
    TargetText target{};
    // The slot is read as every record text is, up to its NUL or its end, so a
    // full slot still gives a terminated text.
    const std::string_view ip = wire::SlotText(record.NetIpAddr);
    std::copy(ip.begin(), ip.end(), target.begin());
    return target;
}

std::optional<TargetText> ModifyTarget(const DeviceInfo& before, const DeviceInfo& edited,
                                       bool macMode) {
    if (std::memcmp(&before, &edited, sizeof before) == 0) {
        return std::nullopt;
    }
    return macMode ? TargetTextOf(before) : TargetText{};
}

}  // namespace qdx::model
