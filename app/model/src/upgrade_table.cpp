#include "model/upgrade_table.h"

#include <cstring>
#include <string_view>

#include "wire/device_info.h"

namespace qdx::model {
namespace {

// The text, or as much of it as fits before the slot's terminating zero.
template <std::size_t N>
void CopyCut(char (&slot)[N], std::string_view text) {
    const std::size_t n = wire::GbkFitLength(text, N - 1);
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
}

}  // namespace

std::size_t FillUpgradeTable(const core::DeviceRows& rows, UpgradeDeviceTable& table) {
    std::size_t i = 0;
    for (; i < rows.size() && i < table.size(); ++i) {
        UpgradeDevice& entry = table[i];
        entry = UpgradeDevice{};
        if (const DeviceInfo* r = rows[i].record.get()) {
            CopyCut(entry.NetIpAddr, wire::SlotText(r->NetIpAddr));
            CopyCut(entry.DevName, wire::SlotText(r->DevName));
            CopyCut(entry.strSoftVer, wire::SlotText(r->strSoftVer));
        }
    }
    return rows.size() - i;
}

std::size_t UpgradeTableLength(const UpgradeDeviceTable& table) {
    std::size_t n = 0;
    while (n < table.size() && table[n].NetIpAddr[0] != '\0') {
        ++n;
    }
    return n;
}

}  // namespace qdx::model
