// The table of cameras that the main window hands to the upgrade dialog: one
// entry per row of its list, at most 128, in the list's current order.
#pragma once

#include <array>
#include <cstddef>

#include "core/device_rows.h"

namespace qdx::model {

// One camera of the table: zero-terminated GBK texts, each within its slot.
struct UpgradeDevice {
    char NetIpAddr[16];
    char DevName[24];
    char strSoftVer[64];
};
static_assert(sizeof(UpgradeDevice) == 104);
static_assert(offsetof(UpgradeDevice, DevName) == 16);
static_assert(offsetof(UpgradeDevice, strSoftVer) == 40);

inline constexpr std::size_t kUpgradeTableSize = 128;
using UpgradeDeviceTable = std::array<UpgradeDevice, kUpgradeTableSize>;

// Fills entry i from row i, for as many rows as the table holds: the address,
// name and software version of each row's record, every text cut to fit its
// slot with its zero (never inside a GBK character). The ticks play no part.
// Entries after the last row are left as they are (the dialog's table starts
// all zero). Gives how many rows did not fit.
std::size_t FillUpgradeTable(const core::DeviceRows& rows, UpgradeDeviceTable& table);

// The number of entries in use: the first entry with an empty address ends
// the table.
std::size_t UpgradeTableLength(const UpgradeDeviceTable& table);

}  // namespace qdx::model
