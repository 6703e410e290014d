// The two device records as byte images, and the rules for reading their text
// slots. Texts are GBK bytes; nothing here converts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qdxnet_wire.h"

namespace qdx::wire {

inline constexpr std::size_t kDeviceInfoSize = 404;
inline constexpr std::size_t kDeviceInfoBriefSize = 128;
static_assert(sizeof(DeviceInfo) == kDeviceInfoSize);
static_assert(sizeof(DeviceInfoBrief) == kDeviceInfoBriefSize);

// The text of a slot: up to its first NUL or the slot's end, whichever comes
// first. Never reads past the slot.
std::string_view SlotText(const char* slot, std::size_t width);

template <std::size_t N>
std::string_view SlotText(const char (&slot)[N]) {
    return SlotText(slot, N);
}

// Writes text into a slot of the given width: the whole text with its NUL when
// it fits (at most width - 1 bytes), the rest of the slot left as it was.
// Returns false and writes nothing when it does not fit.
bool PutSlotText(char* slot, std::size_t width, std::string_view text);

template <std::size_t N>
bool PutSlotText(char (&slot)[N], std::string_view text) {
    return PutSlotText(slot, N, text);
}

// Whether a byte opens a GBK double-byte character (0x81..0xFE); the byte
// after it is its trail, whatever it is.
constexpr bool IsGbkLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// Length of the longest prefix of text that fits max bytes without splitting a
// GBK double-byte character (a lead byte followed by its trail byte).
std::size_t GbkFitLength(std::string_view text, std::size_t max);

// The web port: a little-endian 32-bit integer at offset 100.
std::int32_t WebPort(const DeviceInfo& info);
void SetWebPort(DeviceInfo& info, std::int32_t port);

// The short record of a unicast modify, from 128 zero bytes. A text longer than
// its short slot is cut at the slot's last byte, never inside a GBK character.
DeviceInfoBrief MakeBrief(const DeviceInfo& info);

// What a camera's record becomes when a unicast modify brings it this short
// record: the six slots they share take its texts (cut as above where the
// record's slot is the shorter), every other field stays.
void ApplyBrief(const DeviceInfoBrief& brief, DeviceInfo& record);

}  // namespace qdx::wire
