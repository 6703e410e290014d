// A datagram as a receiver sees it: any length, read through the magic test
// and, once 16 bytes are there, the header decoder.
#include <cstring>
#include <span>

#include "fuzz_support.h"
#include "wire/msg_header.h"

using namespace qdx::wire;

using qdx::fuzz::LittleEndianAt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool magic = HasMagic(std::span<const std::uint8_t>(data, size));
    FUZZ_CHECK(magic == (size >= 4 && std::memcmp(data, "tmvd", 4) == 0));
    if (size >= 8) {
        FUZZ_CHECK(ReadCode(data) == LittleEndianAt(data + 4));
    }
    if (size < kHeaderSize) {
        return 0;  // no receiver decodes a header that is not all there
    }

    const MsgHeader h = DecodeHeader(data);
    FUZZ_CHECK(h.IsGenuine() == magic);
    FUZZ_CHECK(h.code == LittleEndianAt(data + 4));
    FUZZ_CHECK(static_cast<std::uint32_t>(h.param) == LittleEndianAt(data + 8));
    FUZZ_CHECK(h.length == LittleEndianAt(data + 12));

    // Encoding what was decoded gives the same bytes, the magic aside.
    const HeaderBytes again = EncodeHeader(h.code, h.param, h.length);
    FUZZ_CHECK(std::memcmp(again.data() + 4, data + 4, kHeaderSize - 4) == 0);
    FUZZ_CHECK(magic == (std::memcmp(again.data(), data, kHeaderSize) == 0));

    // The block count of an upgrade start for a package of that length.
    const std::uint64_t blocks = (std::uint64_t{h.length} + 1023) / 1024;
    FUZZ_CHECK(BlockCount(h.length) == blocks);
    return 0;
}
