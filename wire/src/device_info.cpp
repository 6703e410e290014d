#include "wire/device_info.h"

#include <cstring>

#include "wire/msg_header.h"

namespace qdx::wire {

std::string_view SlotText(const char* slot, std::size_t width) {
    const void* nul = std::memchr(slot, '\0', width);
    std::size_t n =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - slot) : width;
    return {slot, n};
}

bool PutSlotText(char* slot, std::size_t width, std::string_view text) {
    if (width == 0 || text.size() > width - 1) {
        return false;
    }
    std::memcpy(slot, text.data(), text.size());
    slot[text.size()] = '\0';
    return true;
}

std::size_t GbkFitLength(std::string_view text, std::size_t max) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t step = (IsGbkLeadByte(c) && i + 1 < text.size()) ? 2 : 1;
        if (i + step > max) {
            break;
        }
        i += step;
    }
    return i;
}

std::int32_t WebPort(const DeviceInfo& info) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&info) + offsetof(DeviceInfo, NetWebPort);
    return static_cast<std::int32_t>(LoadLe32(p));
}

void SetWebPort(DeviceInfo& info, std::int32_t port) {
    auto* p = reinterpret_cast<std::uint8_t*>(&info) + offsetof(DeviceInfo, NetWebPort);
    StoreLe32(p, static_cast<std::uint32_t>(port));
}

namespace {

// A slot's text into another slot: cut at the target's last byte, never inside
// a GBK character, the rest of the target zero.
template <std::size_t To, std::size_t From>
void CopyCut(char (&to)[To], const char (&from)[From]) {
    std::string_view text = SlotText(from);
    text = text.substr(0, GbkFitLength(text, To - 1));
    std::memset(to, 0, To);
    std::memcpy(to, text.data(), text.size());
}

// The six slots the short record shares with the full one, in one list for
// both directions: copy(brief's slot, record's slot).
template <typename Brief, typename Record, typename Copy>
void EachBriefSlot(Brief& brief, Record& record, Copy copy) {
    copy(brief.NetIpAddr, record.NetIpAddr);
    copy(brief.NetGateway, record.NetGateway);
    copy(brief.NetMacAddr, record.NetMacAddr);
    copy(brief.strSerialNo, record.strSerialNo);
    copy(brief.strSoftVer, record.strSoftVer);
    copy(brief.strHardVer, record.strHardVer);
}

}  // namespace

DeviceInfoBrief MakeBrief(const DeviceInfo& info) {
    DeviceInfoBrief brief;
    std::memset(&brief, 0, sizeof brief);
    EachBriefSlot(brief, info, [](auto& to, const auto& from) { CopyCut(to, from); });
    return brief;
}

void ApplyBrief(const DeviceInfoBrief& brief, DeviceInfo& record) {
    EachBriefSlot(brief, record, [](const auto& from, auto& to) { CopyCut(to, from); });
}

}  // namespace qdx::wire
