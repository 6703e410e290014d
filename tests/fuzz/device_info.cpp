// A DeviceInfo as a camera may send it: any 404 bytes (a shorter input is
// padded with zeros, a longer one cut). Every text slot is read within its
// bounds, and the short record built from it keeps every text inside its slot.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

#include "fuzz_support.h"
#include "wire/device_info.h"

using namespace qdx::wire;

namespace {

struct Slot {
    std::size_t offset, width;
};

#define QDX_SLOT(record, field) \
    { offsetof(record, field), sizeof(record::field) }

constexpr Slot kInfoSlots[] = {
    QDX_SLOT(DeviceInfo, NetIpAddr),  QDX_SLOT(DeviceInfo, NetGateway),
    QDX_SLOT(DeviceInfo, NetMask),    QDX_SLOT(DeviceInfo, NetMacAddr),
    QDX_SLOT(DeviceInfo, NetDns1),    QDX_SLOT(DeviceInfo, NetDns2),
    QDX_SLOT(DeviceInfo, DevName),    QDX_SLOT(DeviceInfo, strSerialNo),
    QDX_SLOT(DeviceInfo, strHardVer), QDX_SLOT(DeviceInfo, strSoftVer),
};

// Each short-record slot and the full-record slot it is copied from; together
// they cover all 128 bytes of the short record.
constexpr struct {
    Slot from, to;
} kBriefSlots[] = {
    {QDX_SLOT(DeviceInfo, NetIpAddr), QDX_SLOT(DeviceInfoBrief, NetIpAddr)},
    {QDX_SLOT(DeviceInfo, NetGateway), QDX_SLOT(DeviceInfoBrief, NetGateway)},
    {QDX_SLOT(DeviceInfo, NetMacAddr), QDX_SLOT(DeviceInfoBrief, NetMacAddr)},
    {QDX_SLOT(DeviceInfo, strSerialNo), QDX_SLOT(DeviceInfoBrief, strSerialNo)},
    {QDX_SLOT(DeviceInfo, strSoftVer), QDX_SLOT(DeviceInfoBrief, strSoftVer)},
    {QDX_SLOT(DeviceInfo, strHardVer), QDX_SLOT(DeviceInfoBrief, strHardVer)},
};

#undef QDX_SLOT

bool IsGbkLead(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

// True when pos begins a character of text, reading it from its start: a lead
// byte takes the byte after it along, when there is one.
bool IsCharBoundary(std::string_view text, std::size_t pos) {
    std::size_t i = 0;
    while (i < pos) {
        i += (IsGbkLead(text[i]) && i + 1 < text.size()) ? 2 : 1;
    }
    return i == pos;
}

void CheckSlotReading(const std::uint8_t* record, Slot s) {
    // The slot alone in a block of its own size: a read past it is a sanitizer
    // report, not a silent look at the next field.
    const auto slot = qdx::fuzz::HeapCopy(record + s.offset, s.width);
    const std::string_view text = SlotText(slot.get(), s.width);
    FUZZ_CHECK(text.data() == slot.get());
    FUZZ_CHECK(text.size() <= s.width);
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);
    FUZZ_CHECK(text.size() == s.width || slot[text.size()] == '\0');

    // Writing the text back into a slot of the same width: all of it with its
    // NUL when it fits, nothing at all when it does not; never past the slot.
    constexpr char kUntouched = 0x5A;
    auto fresh = std::make_unique<char[]>(s.width);
    std::fill_n(fresh.get(), s.width, kUntouched);
    const bool fits = PutSlotText(fresh.get(), s.width, text);
    FUZZ_CHECK(fits == (text.size() < s.width));
    const std::size_t written = fits ? text.size() + 1 : 0;
    if (fits) {
        FUZZ_CHECK(SlotText(fresh.get(), s.width) == text);
    }
    for (std::size_t i = written; i < s.width; ++i) {
        FUZZ_CHECK(fresh[i] == kUntouched);
    }
}

void CheckBriefSlot(const std::uint8_t* record, const std::uint8_t* brief, Slot from, Slot to) {
    const std::string_view in =
        SlotText(reinterpret_cast<const char*>(record) + from.offset, from.width);
    const char* slot = reinterpret_cast<const char*>(brief) + to.offset;
    const std::string_view out = SlotText(slot, to.width);

    // NUL-terminated inside the slot, zeros behind the NUL up to its end.
    FUZZ_CHECK(out.size() < to.width);
    for (std::size_t i = out.size(); i < to.width; ++i) {
        FUZZ_CHECK(slot[i] == '\0');
    }
    // The whole text when it fits, else the longest prefix of whole characters.
    FUZZ_CHECK(in.substr(0, out.size()) == out);
    const std::size_t room = to.width - 1;
    if (in.size() <= room) {
        FUZZ_CHECK(out.size() == in.size());
    } else {
        FUZZ_CHECK(IsCharBoundary(in, out.size()));
        FUZZ_CHECK(out.size() == room || (out.size() == room - 1 && IsGbkLead(in[out.size()])));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The record alone in a block of exactly 404 bytes: no reader may look
    // past offset 403.
    auto info = std::make_unique<DeviceInfo>();
    std::memcpy(info.get(), data, std::min(size, kDeviceInfoSize));
    const auto* record = reinterpret_cast<const std::uint8_t*>(info.get());

    for (const Slot& s : kInfoSlots) {
        CheckSlotReading(record, s);
    }
    FUZZ_CHECK(static_cast<std::uint32_t>(WebPort(*info)) ==
               qdx::fuzz::LittleEndianAt(record + offsetof(DeviceInfo, NetWebPort)));

    const auto brief = std::make_unique<DeviceInfoBrief>(MakeBrief(*info));
    const auto* briefBytes = reinterpret_cast<const std::uint8_t*>(brief.get());
    for (const auto& b : kBriefSlots) {
        CheckBriefSlot(record, briefBytes, b.from, b.to);
    }
    return 0;
}
