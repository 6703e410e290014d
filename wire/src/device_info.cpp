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
template <std::size_t To, std::size_t From>
void CopyCut(char (&to)[To], const char (&from)[From]) {
    std::string_view text = SlotText(from);
    text = text.substr(0, GbkFitLength(text, To - 1));
    std::memcpy(to, text.data(), text.size());
    to[text.size()] = '\0';
}
}  // namespace

DeviceInfoBrief MakeBrief(const DeviceInfo& info) {
    DeviceInfoBrief brief;
    std::memset(&brief, 0, sizeof brief);
    CopyCut(brief.NetIpAddr, info.NetIpAddr);
    CopyCut(brief.NetGateway, info.NetGateway);
    CopyCut(brief.NetMacAddr, info.NetMacAddr);
    CopyCut(brief.strSerialNo, info.strSerialNo);
    CopyCut(brief.strSoftVer, info.strSoftVer);
    CopyCut(brief.strHardVer, info.strHardVer);
    return brief;
}

}  // namespace qdx::wire
