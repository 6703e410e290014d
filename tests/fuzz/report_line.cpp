// The campaign report's reader on any line, and its writer on any texts.
// The input is split into lines. Each line is read as a report line: no crash,
// and a line that reads is one whose facts survive being written again and
// read back. Then the first lines become the texts of a record (serial,
// address, outcome, version before, package name): what the campaign writes
// of it is one line, valid UTF-8, and reads back to the same facts, so that a
// resumed run sees exactly what the interrupted one recorded.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8_text.h"
#include "fuzz_support.h"
#include "upgrade_report.h"

namespace {

using qdx::cli::CampaignRecord;
using qdx::cli::PackageId;
using qdx::cli::ParseReportLine;
using qdx::cli::ReportLine;
using qdx::cli::ReportLineText;

// The text as the writer keeps it: invalid UTF-8 becomes U+FFFD.
std::string Valid(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        qdx::core::AppendUtf8(out, qdx::core::NextCodePoint(s));
    }
    return out;
}

CampaignRecord RecordOf(const ReportLine& l) {
    CampaignRecord r;
    r.serial = l.serial;
    r.ip = l.ip;
    r.outcome = l.outcome;
    r.versionBefore = l.versionBefore;
    r.attempts = l.attempts;
    r.sentAll = l.sentAll;
    return r;
}

void CheckSame(const ReportLine& a, const ReportLine& b) {
    FUZZ_CHECK(a.serial == b.serial);
    FUZZ_CHECK(a.ip == b.ip);
    FUZZ_CHECK(a.outcome == b.outcome);
    FUZZ_CHECK(a.versionBefore == b.versionBefore);
    FUZZ_CHECK(a.attempts == b.attempts);
    FUZZ_CHECK(a.sentAll == b.sentAll);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> lines = qdx::fuzz::SplitLines(data, size);
    const PackageId pkg{"a.bom", size, static_cast<std::uint32_t>(size * 2654435761u)};
    const std::time_t t0 = 1766642400;
    for (std::string_view line : lines) {
        const auto copy = qdx::fuzz::HeapCopy(line.data(), line.size());
        const auto read = ParseReportLine(std::string_view(copy.get(), line.size()));
        if (!read) {
            continue;
        }
        FUZZ_CHECK(!read->outcome.empty());
        FUZZ_CHECK(!read->serial.empty() || !read->ip.empty());
        const std::string again = ReportLineText(RecordOf(*read), pkg, t0, t0 + 5);
        const auto back = ParseReportLine(again);
        FUZZ_CHECK(back.has_value());
        CheckSame(*read, *back);
    }
    auto field = [&](std::size_t i) {
        return i < lines.size() ? std::string(lines[i]) : std::string();
    };
    CampaignRecord r;
    r.serial = field(0);
    r.ip = field(1);
    r.outcome = field(2);
    if (lines.size() > 3) {
        r.versionBefore = field(3);
    }
    r.attempts = static_cast<int>(size % 7);
    r.sentAll = size % 2 == 1;
    PackageId named = pkg;
    named.name = field(4);
    const std::string text = ReportLineText(r, named, t0, t0 + 61);
    FUZZ_CHECK(text.find('\n') == std::string::npos);
    FUZZ_CHECK(Valid(text) == text);
    const auto back = ParseReportLine(text);
    const bool readable = !r.outcome.empty() && (!r.serial.empty() || !r.ip.empty());
    FUZZ_CHECK(back.has_value() == readable);
    if (back) {
        FUZZ_CHECK(back->serial == Valid(r.serial));
        FUZZ_CHECK(back->ip == Valid(r.ip));
        FUZZ_CHECK(back->outcome == Valid(r.outcome));
        FUZZ_CHECK(
            back->versionBefore ==
            (r.versionBefore ? std::optional<std::string>(Valid(*r.versionBefore)) : std::nullopt));
        FUZZ_CHECK(back->attempts == r.attempts);
        FUZZ_CHECK(back->sentAll == r.sentAll);
        FUZZ_CHECK(back->ended == std::optional<std::time_t>(t0 + 61));
        FUZZ_CHECK(back->package.has_value());
        FUZZ_CHECK(back->package->SameBytes(pkg));
        FUZZ_CHECK(back->package->name == Valid(named.name));
    }
    return 0;
}
