// The records files read back (the journal, and any file of one JSON object a
// line, as a campaign's report is): whatever the bytes, reading never breaks,
// every line that is not blank is either read or counted as unreadable, and an
// entry written as a line reads back the same, whatever its texts hold.
//
// The input is used twice. As a file's text: every line goes through the
// readers. As an entry: a first byte picks the time and whether the entry has
// the settings before and after a change; then each text in turn is a length
// byte and that many bytes (raw, any value, NUL and line breaks too).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/journal.h"
#include "core/json_lines.h"
#include "core/utf8_text.h"
#include "fuzz_support.h"

namespace {

using qdx::core::JournalEntry;
using qdx::core::JournalFields;

// The next text of the input: a length byte, then that many bytes (fewer where
// the input ends).
std::string NextText(std::string_view& in) {
    if (in.empty()) {
        return {};
    }
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(in[0]), in.size() - 1);
    std::string text(in.substr(1, n));
    in.remove_prefix(1 + n);
    return text;
}

JournalFields NextFields(std::string_view& in) {
    JournalFields f;
    for (std::string* s :
         {&f.ip, &f.gateway, &f.mask, &f.dns1, &f.dns2, &f.mac, &f.serial, &f.name}) {
        *s = NextText(in);
    }
    return f;
}

// What a text reads back as: valid UTF-8 as it is, an invalid byte as U+FFFD.
void Valid(std::string* s) {
    *s = qdx::core::ValidUtf8(*s);
}

void Valid(JournalFields* f) {
    for (std::string* s :
         {&f->ip, &f->gateway, &f->mask, &f->dns1, &f->dns2, &f->mac, &f->serial, &f->name}) {
        Valid(s);
    }
}

void CheckRoundTrip(std::string_view in) {
    JournalEntry e;
    std::uint64_t seconds = 0;
    for (int i = 0; i < 5 && !in.empty(); ++i) {
        seconds = seconds << 8 | static_cast<unsigned char>(in[0]);
        in.remove_prefix(1);
    }
    // The times a journal holds: from 1970 to the end of 9999.
    e.time = static_cast<std::time_t>(seconds % 253402300800ULL);
    const unsigned flags = in.empty() ? 0u : static_cast<unsigned char>(in[0]);
    if (!in.empty()) {
        in.remove_prefix(1);
    }
    for (std::string* s :
         {&e.program, &e.action, &e.card, &e.serial, &e.mac, &e.ip, &e.outcome, &e.detail}) {
        *s = NextText(in);
    }
    if (flags & 1u) {
        e.before = NextFields(in);
    }
    if (flags & 2u) {
        e.after = NextFields(in);
    }
    const std::string line = qdx::core::JournalLine(e);
    // One line of plain JSON: no raw control character, so no line break.
    for (const char c : line) {
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    }
    FUZZ_CHECK(qdx::fuzz::IsUtf8(line));

    JournalEntry expected = e;
    for (std::string* s : {&expected.program, &expected.action, &expected.card, &expected.serial,
                           &expected.mac, &expected.ip, &expected.outcome, &expected.detail}) {
        Valid(s);
    }
    if (expected.before) {
        Valid(&*expected.before);
    }
    if (expected.after) {
        Valid(&*expected.after);
    }
    const std::optional<JournalEntry> back = qdx::core::ParseJournalLine(line);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == expected);
    // Read as a file of lines, among a torn line and a blank one.
    const qdx::core::JsonLines file =
        qdx::core::ParseJsonLines(line + "\n{\"time\":\"20\n\r\n" + line + "\r\n");
    FUZZ_CHECK(file.lines.size() == 2 && file.unreadable == 1);
    FUZZ_CHECK(file.lines[0].text == line && file.lines[1].text == line);
}

// The input as a file: each line that is not blank is read or counted, and
// what is read, written again, reads back the same.
void CheckFile(std::string_view text) {
    const qdx::core::JsonLines file = qdx::core::ParseJsonLines(text);
    std::size_t filled = 0;
    for (const std::string_view line :
         qdx::fuzz::SplitLines(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
        std::string_view l = line;
        if (!l.empty() && l.back() == '\r') {
            l.remove_suffix(1);
        }
        filled += l.find_first_not_of(" \t") == std::string_view::npos ? 0 : 1;
    }
    FUZZ_CHECK(file.lines.size() + file.unreadable == filled);
    for (const auto& l : file.lines) {
        FUZZ_CHECK(l.object.is_object());
        const std::optional<JournalEntry> e = qdx::core::ParseJournalLine(l.text);
        if (!e) {
            continue;
        }
        const std::optional<JournalEntry> again =
            qdx::core::ParseJournalLine(qdx::core::JournalLine(*e));
        FUZZ_CHECK(again.has_value() && *again == *e);
    }
}

// Any text as a time: a span that moves forward, and a whole time written as
// the journal writes it reads back to itself.
void CheckTime(std::string_view text) {
    const auto span = qdx::core::ParseTimeSpan(text);
    if (span) {
        FUZZ_CHECK(span->first < span->end);
    }
    if (const auto t = qdx::core::ParseIsoTime(text)) {
        FUZZ_CHECK(span && span->first == *t && span->end == *t + 1);
        FUZZ_CHECK(qdx::core::IsoTime(*t) == text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto copy = qdx::fuzz::HeapCopy(data, size);
    const std::string_view input(copy.get(), size);
    CheckFile(input);
    CheckRoundTrip(input);
    CheckTime(input.substr(0, 32));
    return 0;
}
