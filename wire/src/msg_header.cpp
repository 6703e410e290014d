#include "wire/msg_header.h"

#include <algorithm>
#include <cstring>

namespace qdx::wire {

std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void EncodeHeader(std::uint8_t* out, std::uint32_t code, std::int32_t param, std::uint32_t length) {
    std::memset(out, 0, kHeaderSize);
    std::copy(kMagicBytes.begin(), kMagicBytes.end(), out);
    StoreLe32(out + 4, code);
    StoreLe32(out + 8, static_cast<std::uint32_t>(param));
    StoreLe32(out + 12, length);
}

HeaderBytes EncodeHeader(std::uint32_t code, std::int32_t param, std::uint32_t length) {
    HeaderBytes h{};
    EncodeHeader(h.data(), code, param, length);
    return h;
}

MsgHeader DecodeHeader(const std::uint8_t* in) {
    MsgHeader h;
    std::copy(in, in + 4, h.magic.begin());
    h.code = LoadLe32(in + 4);
    h.param = static_cast<std::int32_t>(LoadLe32(in + 8));
    h.length = LoadLe32(in + 12);
    return h;
}

bool HasMagic(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && std::equal(kMagicBytes.begin(), kMagicBytes.end(), bytes.begin());
}

std::uint32_t ReadCode(const std::uint8_t* in8) {
    return LoadLe32(in8 + 4);
}

}  // namespace qdx::wire
