// The main window's device commands as plain rules: which rows a command
// concerns by their ticks, and what an edit sends.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/texts.h"
#include "core/device_rows.h"
#include "qdxnet.h"

namespace qdx::model {

// The selection messages, byte-exact. The edit's has its exclamation mark.
inline constexpr std::string_view kMsgSelectDeviceToEdit =
    QDX_TRANSLATE_NOOP("Orvelle", "请选择设备!");
inline constexpr std::string_view kMsgSelectDevice = QDX_TRANSLATE_NOOP("Orvelle", "请选择设备");
inline constexpr std::string_view kMsgOnlyOneDevice =
    QDX_TRANSLATE_NOOP("Orvelle", "只能勾选一台设备");

enum class ListCommand {
    kModify,           // "修改": the first ticked row
    kRestoreSettings,  // "恢复设置": exactly one ticked row
    kReboot,           // "重启": exactly one ticked row
    kOpenWebPage,      // "打开网页": every ticked row
    kTimeSync,         // "时间同步": no row; the list must not be empty
};

struct Selection {
    // The command goes on, for the rows below (none for time sync).
    bool run = false;
    // Shown instead of running, when not empty.
    std::string_view message;
    // The rows it concerns, in row order.
    std::vector<std::size_t> rows;
};

// On an empty list every command does nothing at all, message included. For
// "恢复设置" and "重启" the ticks are counted over the whole list before
// anything is sent.
Selection SelectRows(const core::DeviceRows& rows, ListCommand command);

// The last argument of QdxDeviceCamSearchModify: the camera's address from
// before the edit, or 20 zero bytes for the multicast form.
using TargetText = std::array<char, 20>;

// The camera's address as the row's record holds it, NUL-terminated.
TargetText TargetTextOf(const DeviceInfo& record);

// What an accepted edit sends: nothing when all 404 bytes are as they were;
// else the target text, which in network mode is empty (multicast) and in MAC
// mode the camera's address from before the edit.
std::optional<TargetText> ModifyTarget(const DeviceInfo& before, const DeviceInfo& edited,
                                       bool macMode);

}  // namespace qdx::model
