// The program's IP text rules on any text. The input is split into lines; each
// line goes to IsValidIpText as a NUL-terminated copy and is checked against a
// plain reading of the same rules; the first three lines, as NetIpAddr slots,
// must be ordered consistently by CompareByIp.
#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

#include "core/ip_text.h"
#include "fuzz_support.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The rules as the program states them, written again the direct way: split on
// '.', then test each segment on its own.
bool ReferenceIsValidIpText(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const bool last = dot == std::string_view::npos;
        const std::string_view segment =
            text.substr(start, last ? std::string_view::npos : dot - start);
        if (segment.empty() && !last) {
            return false;  // the text starts with '.', or has two in a row
        }
        if (!std::all_of(segment.begin(), segment.end(), IsDigit)) {
            return false;
        }
        // Leading zeros add nothing to the value; more than three digits after
        // them is above 255 however the digits run.
        const std::string_view significant =
            segment.substr(std::min(segment.find_first_not_of('0'), segment.size()));
        if (significant.size() > 3) {
            return false;
        }
        unsigned value = 0;
        std::from_chars(significant.data(), significant.data() + significant.size(), value);
        if (value > 255) {
            return false;
        }
        if ((segment.size() == 3 && value < 100) || (segment.size() == 2 && value < 10)) {
            return false;
        }
        if (last) {
            return true;  // an empty last segment (a trailing dot) gets no test
        }
        start = dot + 1;
    }
}

void CheckValidity(std::string_view line) {
    const auto text = qdx::fuzz::HeapCString(line.data(), line.size());
    // The validator sees the text up to its first NUL, and so does the reference.
    const std::string_view seen = line.substr(0, line.find('\0'));
    FUZZ_CHECK(qdx::core::IsValidIpText(text.get()) == ReferenceIsValidIpText(seen));
}

std::unique_ptr<DeviceInfo> RecordWithIp(std::string_view text) {
    // The slot may end up full without a NUL, as a camera may send it.
    auto info = std::make_unique<DeviceInfo>();
    if (!text.empty()) {
        std::memcpy(info->NetIpAddr, text.data(), std::min(text.size(), sizeof info->NetIpAddr));
    }
    return info;
}

void CheckOrder(const std::array<std::unique_ptr<DeviceInfo>, 3>& r) {
    using qdx::core::CompareByIp;
    for (const auto& a : r) {
        FUZZ_CHECK(CompareByIp(*a, *a) == 0);
        for (const auto& b : r) {
            const int ab = CompareByIp(*a, *b);
            FUZZ_CHECK(ab == -1 || ab == 0 || ab == 1);
            FUZZ_CHECK(ab == -CompareByIp(*b, *a));
            for (const auto& c : r) {
                const int bc = CompareByIp(*b, *c);
                const int ac = CompareByIp(*a, *c);
                if (ab <= 0 && bc <= 0) {
                    FUZZ_CHECK(ac <= 0);
                }
                if (ab == 0 && bc == 0) {
                    FUZZ_CHECK(ac == 0);
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> lines = qdx::fuzz::SplitLines(data, size);
    for (const auto line : lines) {
        CheckValidity(line);
    }
    lines.resize(std::max<std::size_t>(lines.size(), 3));
    CheckOrder({RecordWithIp(lines[0]), RecordWithIp(lines[1]), RecordWithIp(lines[2])});
    return 0;
}
