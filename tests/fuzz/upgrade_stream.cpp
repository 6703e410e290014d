// The reply stream of an upgrade connection, split into reads at any byte, as
// the receiver takes it: each read goes into ReplyHeaderReader (at most the room
// left in the header under way), and every completed header to
// DecideUpgradeReply, until the receiver would leave (a result or a wrong
// magic). However the stream is split, the reports and the point of leaving
// must be those of the stream read whole, 16 bytes at a time:
//   not "tmvd"   leave, no report
//   179          report (101, 13) for status 13, else (-1, status); leave
//   180          report (param, 0)
//   other        nothing
// and bytes behind the header that made it leave are never read.
//
// Input: byte 0 gives the number k (mod 16) of split bytes that follow; each
// gives a read size (mod 16, plus 1), used in turn; the rest is the stream.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "qdxnet.h"
#include "reply_rules.h"

namespace {

struct Report {
    std::int32_t value;
    std::int32_t code;
    bool operator==(const Report&) const = default;
};

struct Outcome {
    std::vector<Report> reports;
    bool left = false;         // the receiver left its loop
    std::size_t consumed = 0;  // stream bytes read
};

// The stream read whole, one header after another, by the rules above.
Outcome Reference(const std::uint8_t* s, std::size_t n) {
    Outcome out;
    for (std::size_t at = 0; at + 16 <= n; at += 16) {
        const std::uint8_t* h = s + at;
        out.consumed = at + 16;
        if (std::memcmp(h, "tmvd", 4) != 0) {
            out.left = true;
            return out;
        }
        const std::uint32_t code = qdx::fuzz::LittleEndianAt(h + 4);
        const auto param = static_cast<std::int32_t>(qdx::fuzz::LittleEndianAt(h + 8));
        if (code == MSG_UPGRADE_RESULT) {
            out.reports.push_back({param == 13 ? 101 : -1, param});
            out.left = true;
            return out;
        }
        if (code == MSG_FLASH_PROGRESS) {
            out.reports.push_back({param, 0});
        }
    }
    out.consumed = n;  // a piece of a header at the end is read, and waits
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t k = std::min<std::size_t>(data[0] % 16u, size - 1);
    const std::uint8_t* splits = data + 1;
    // The stream alone in a block of its exact size.
    const std::size_t streamSize = size - 1 - k;
    const auto stream = qdx::fuzz::HeapCopy(data + 1 + k, streamSize);
    const auto* s = reinterpret_cast<const std::uint8_t*>(stream.get());

    qdx::ReplyHeaderReader reader;
    Outcome got;
    std::size_t at = 0;
    for (std::size_t read = 0; at < streamSize && !got.left; ++read) {
        const std::size_t want = k == 0 ? 16 : static_cast<std::size_t>(splits[read % k] % 16u) + 1;
        const std::size_t room = reader.Room();
        FUZZ_CHECK(room >= 1 && room <= 16);
        const std::size_t n = std::min({want, room, streamSize - at});
        std::memcpy(reader.Next(), s + at, n);
        at += n;
        if (!reader.Add(n)) {
            continue;
        }
        FUZZ_CHECK(at % 16 == 0);  // a header is complete only on a 16-byte boundary
        const qdx::UpgradeReplyStep step = qdx::DecideUpgradeReply(reader.Header());
        switch (step.action) {
            case qdx::UpgradeReplyAction::kEnd:
                got.left = true;
                break;
            case qdx::UpgradeReplyAction::kResult:
                got.reports.push_back({step.value, step.code});
                got.left = true;
                break;
            case qdx::UpgradeReplyAction::kFlashProgress:
                FUZZ_CHECK(step.code == 0);
                got.reports.push_back({step.value, step.code});
                break;
            case qdx::UpgradeReplyAction::kIgnore:
                break;
        }
        FUZZ_CHECK(reader.Room() == 16);  // the next read begins a new header
    }
    got.consumed = at;

    const Outcome want = Reference(s, streamSize);
    FUZZ_CHECK(got.reports == want.reports);
    FUZZ_CHECK(got.left == want.left);
    FUZZ_CHECK(got.consumed == want.consumed);
    return 0;
}
