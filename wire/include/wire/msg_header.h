// The 16-byte header that begins every message, and the constants of the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qdxnet_wire.h"

namespace qdx::wire {

inline constexpr std::size_t kHeaderSize = QDX_WIRE_HEADER_SIZE;
// "tmvd" in this order; read as a little-endian integer it is 0x64766D74.
inline constexpr std::array<std::uint8_t, 4> kMagicBytes{0x74, 0x6D, 0x76, 0x64};
inline constexpr std::uint32_t MSG_MAGIC = 0x64766D74u;

inline constexpr std::size_t kMcSearchReplySize = kHeaderSize + 404;  // 420
inline constexpr std::size_t kBcSearchReplySize = kHeaderSize + 128;  // 144
inline constexpr std::size_t kUcModifySize = kHeaderSize + 128;       // 144

struct MsgHeader {
    std::array<std::uint8_t, 4> magic{};
    std::uint32_t code = 0;
    std::int32_t param = 0;
    std::uint32_t length = 0;

    bool IsGenuine() const { return magic == kMagicBytes; }
};

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// Built from sixteen zero bytes: magic and code always, param and length only
// where the message names them.
HeaderBytes EncodeHeader(std::uint32_t code, std::int32_t param = 0, std::uint32_t length = 0);
void EncodeHeader(std::uint8_t* out16, std::uint32_t code, std::int32_t param = 0,
                  std::uint32_t length = 0);

// Reads the first 16 bytes; the caller guarantees that they are there.
MsgHeader DecodeHeader(const std::uint8_t* in16);

// True when at least four bytes are present and they are "tmvd" exactly.
bool HasMagic(std::span<const std::uint8_t> bytes);

// Code field of a buffer of at least 8 bytes.
std::uint32_t ReadCode(const std::uint8_t* in8);

// Number of 1024-byte blocks of a package of the given length, rounded up.
constexpr std::uint32_t BlockCount(std::uint32_t length) {
    return (length >> 10) + ((length & 0x3FFu) != 0 ? 1u : 0u);
}

std::uint32_t LoadLe32(const std::uint8_t* p);
void StoreLe32(std::uint8_t* p, std::uint32_t v);

}  // namespace qdx::wire
