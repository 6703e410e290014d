// A datagram as each search worker sees it: read into the cleared buffer of
// its largest reply (420 bytes for the multicast search, 144 for the
// broadcast search) with its real length, then TakeSearchReply. Checked against
// a plain reading of the rule: a reply is taken only when it is no longer than
// the buffer, begins "tmvd" and carries the search's reply code; its record is
// the bytes behind the header with zeros where the datagram ended.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "fuzz_support.h"
#include "qdxnet.h"
#include "reply_rules.h"
#include "wire/msg_header.h"

namespace {

constexpr std::uint8_t kUntouched = 0x5A;

void CheckSearch(const std::uint8_t* data, std::size_t size, std::uint32_t code,
                 std::size_t datagramSize) {
    // Exact-size blocks: the buffer the read filled, the payload the callback
    // gets. A read past either is a sanitizer report.
    auto buffer = std::make_unique<std::uint8_t[]>(datagramSize);
    std::memset(buffer.get(), 0, datagramSize);
    std::memcpy(buffer.get(), data, std::min(size, datagramSize));
    const std::size_t recordSize = datagramSize - qdx::wire::kHeaderSize;
    auto payload = std::make_unique<std::uint8_t[]>(recordSize);
    std::memset(payload.get(), kUntouched, recordSize);

    const bool taken =
        qdx::TakeSearchReply(code, {buffer.get(), datagramSize}, static_cast<std::int64_t>(size),
                             {payload.get(), recordSize});

    // The datagram padded with zeros to the buffer's size, read directly.
    std::uint8_t head[8] = {};
    std::memcpy(head, data, std::min<std::size_t>(size, sizeof head));
    const bool magic = size >= 4 && std::memcmp(head, "tmvd", 4) == 0;
    const bool fits = size <= datagramSize;
    FUZZ_CHECK(taken == (fits && magic && qdx::fuzz::LittleEndianAt(head + 4) == code));

    for (std::size_t i = 0; i < recordSize; ++i) {
        const std::size_t at = qdx::wire::kHeaderSize + i;
        const std::uint8_t want = !taken ? kUntouched : at < size ? data[at] : 0;
        FUZZ_CHECK(payload[i] == want);
    }

    // A failed read (negative length) is never a reply.
    FUZZ_CHECK(
        !qdx::TakeSearchReply(code, {buffer.get(), datagramSize}, -1, {payload.get(), recordSize}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckSearch(data, size, MSG_MC_SEARCH_REPLY, qdx::wire::kMcSearchReplySize);
    CheckSearch(data, size, MSG_BC_SEARCH_REPLY, qdx::wire::kBcSearchReplySize);
    return 0;
}
