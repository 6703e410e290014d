#include "core/journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/system.h"
#include "core/camera_address.h"
#include "core/gbk_codec.h"
#include "core/json_lines.h"
#include "core/line_file.h"
#include "core/net_doctor.h"
#include "core/utf8_text.h"
#include "wire/device_info.h"

namespace qdx::core {
namespace {

std::string Quote(std::string_view s) {
    return JsonString(s);
}

std::string FieldsJson(const JournalFields& f) {
    return "{\"ip\":" + Quote(f.ip) + ",\"gateway\":" + Quote(f.gateway) +
           ",\"mask\":" + Quote(f.mask) + ",\"dns1\":" + Quote(f.dns1) +
           ",\"dns2\":" + Quote(f.dns2) + ",\"mac\":" + Quote(f.mac) +
           ",\"serial\":" + Quote(f.serial) + ",\"name\":" + Quote(f.name) + "}";
}

template <std::size_t N>
std::string Utf8(const char (&slot)[N]) {
    return GbkToUtf8(wire::SlotText(slot));
}

}  // namespace

std::string JournalPath() {
    const std::string state = base::UserStateDirectory();
    return state.empty() ? state : state + "/qdx/journal.jsonl";
}

JournalFields FieldsOf(const DeviceInfo& r) {
    return {Utf8(r.NetIpAddr), Utf8(r.NetGateway), Utf8(r.NetMask),     Utf8(r.NetDns1),
            Utf8(r.NetDns2),   Utf8(r.NetMacAddr), Utf8(r.strSerialNo), Utf8(r.DevName)};
}

JournalEntry ChangeEntry(const char* action, const DeviceInfo& before, const DeviceInfo& after) {
    JournalEntry e;
    e.action = action;
    e.before = FieldsOf(before);
    e.after = FieldsOf(after);
    e.ip = e.before->ip;
    e.serial = e.before->serial;
    e.mac = e.before->mac;
    return e;
}

std::string IsoTime(std::time_t t) {
    // By the calendar's arithmetic, not the system's: four-digit years for any
    // time a journal line can hold, so that every line read writes back alike.
    const auto seconds = static_cast<std::int64_t>(t);
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Each part with its leading zeros, as "%04d" and "%02d" would give.
    const auto part = [](std::int64_t value, std::size_t width) {
        std::string digits = std::to_string(value);
        return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
    };
    return part(year, 4) + "-" + part(month, 2) + "-" + part(day, 2) + "T" + part(rest / 3600, 2) +
           ":" + part(rest / 60 % 60, 2) + ":" + part(rest % 60, 2) + "Z";
}

std::string JournalLine(const JournalEntry& e) {
    std::string out = "{\"time\":" + Quote(IsoTime(e.time)) + ",\"program\":" + Quote(e.program) +
                      ",\"action\":" + Quote(e.action) + ",\"card\":" + Quote(e.card) +
                      ",\"serial\":" + Quote(e.serial) + ",\"mac\":" + Quote(e.mac) +
                      ",\"ip\":" + Quote(e.ip) + ",\"outcome\":" + Quote(e.outcome) +
                      ",\"detail\":" + Quote(e.detail);
    out += ",\"before\":" + (e.before ? FieldsJson(*e.before) : std::string("null"));
    out += ",\"after\":" + (e.after ? FieldsJson(*e.after) : std::string("null"));
    return out + "}";
}

std::string CardFor(std::string_view ipText) {
    return CardOfAddress(base::ListIpv4Addresses(), std::string(ipText));
}

std::optional<std::string> JournalText(std::string_view line, std::string_view key) {
    const std::optional<nlohmann::json> object = ParseJsonObject(line);
    if (!object) {
        return std::nullopt;
    }
    const auto it = object->find(key);
    if (it == object->end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(int y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

// Exactly n digits at text[at...]; -1 otherwise.
int Digits(std::string_view text, std::size_t at, std::size_t n) {
    if (text.size() < at + n) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The parts of a time: year, month, day, hour, minute, second; `given` of
// them stand in the text, the rest are at their start.
struct TimeParts {
    int part[6] = {0, 1, 1, 0, 0, 0};
    int given = 0;
};

std::optional<TimeParts> ReadParts(std::string_view text) {
    // Where each part starts, its digits, and the separator before it.
    static constexpr struct {
        std::size_t at;
        std::size_t digits;
        char before;
    } kLayout[6] = {{0, 4, 0}, {5, 2, '-'}, {8, 2, '-'}, {11, 2, 'T'}, {14, 2, ':'}, {17, 2, ':'}};
    if (text.size() > 13 && text.back() == 'Z') {
        text.remove_suffix(1);  // a time of day in UTC, as written
    }
    TimeParts t;
    for (int i = 0; i < 6; ++i) {
        if (kLayout[i].at + kLayout[i].digits == text.size()) {
            t.given = i + 1;
        }
    }
    if (t.given == 0) {
        return std::nullopt;
    }
    for (int i = 0; i < t.given; ++i) {
        const auto& l = kLayout[i];
        if (l.before != 0 && text[l.at - 1] != l.before) {
            return std::nullopt;
        }
        t.part[i] = Digits(text, l.at, l.digits);
        if (t.part[i] < 0) {
            return std::nullopt;
        }
    }
    const int year = t.part[0];
    const auto month = static_cast<unsigned>(t.part[1]);
    if (month < 1 || month > 12 || t.part[2] < 1 ||
        static_cast<unsigned>(t.part[2]) > DaysInMonth(year, month) || t.part[3] > 23 ||
        t.part[4] > 59 || t.part[5] > 59) {
        return std::nullopt;
    }
    return t;
}

std::time_t SecondsOf(const TimeParts& t) {
    const std::int64_t days = DaysFromCivil(t.part[0], static_cast<unsigned>(t.part[1]),
                                            static_cast<unsigned>(t.part[2]));
    return static_cast<std::time_t>(days * 86400 + t.part[3] * 3600 + t.part[4] * 60 + t.part[5]);
}

std::optional<JournalFields> FieldsFrom(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object()) {
        return std::nullopt;
    }
    const nlohmann::json& o = *it;
    return JournalFields{TextMember(o, "ip"),     TextMember(o, "gateway"), TextMember(o, "mask"),
                         TextMember(o, "dns1"),   TextMember(o, "dns2"),    TextMember(o, "mac"),
                         TextMember(o, "serial"), TextMember(o, "name")};
}

}  // namespace

std::optional<std::time_t> ParseIsoTime(std::string_view text) {
    const std::optional<TimeParts> t = ReadParts(text);
    if (!t || t->given != 6 || text.back() != 'Z') {
        return std::nullopt;
    }
    return SecondsOf(*t);
}

std::optional<TimeSpan> ParseTimeSpan(std::string_view text) {
    const std::optional<TimeParts> t = ReadParts(text);
    if (!t) {
        return std::nullopt;
    }
    TimeSpan span;
    span.first = SecondsOf(*t);
    TimeParts next = *t;
    switch (t->given) {
        case 1:
            next.part[0] += 1;
            break;
        case 2:
            next.part[0] += next.part[1] == 12 ? 1 : 0;
            next.part[1] = next.part[1] % 12 + 1;
            break;
        default: {
            // A day, an hour, a minute or a second: fixed lengths.
            static constexpr std::time_t kLength[] = {86400, 3600, 60, 1};
            span.end = span.first + kLength[t->given - 3];
            return span;
        }
    }
    span.end = SecondsOf(next);
    return span;
}

namespace {

std::optional<JournalEntry> EntryOf(const nlohmann::json& object) {
    const std::optional<std::time_t> time = ParseIsoTime(TextMember(object, "time"));
    if (!time) {
        return std::nullopt;
    }
    JournalEntry e;
    e.time = *time;
    e.program = TextMember(object, "program");
    e.action = TextMember(object, "action");
    e.card = TextMember(object, "card");
    e.serial = TextMember(object, "serial");
    e.mac = TextMember(object, "mac");
    e.ip = TextMember(object, "ip");
    e.outcome = TextMember(object, "outcome");
    e.detail = TextMember(object, "detail");
    e.before = FieldsFrom(object, "before");
    e.after = FieldsFrom(object, "after");
    return e;
}

}  // namespace

std::optional<JournalEntry> ParseJournalLine(std::string_view line) {
    const std::optional<nlohmann::json> object = ParseJsonObject(line);
    return object ? EntryOf(*object) : std::nullopt;
}

JournalContents ReadJournal(const std::string& path) {
    JournalContents out;
    JsonLines lines = ReadJsonLines(path);
    out.unreadable = lines.unreadable;
    for (JsonLines::Line& l : lines.lines) {
        std::optional<JournalEntry> e = EntryOf(l.object);
        if (e) {
            out.records.push_back({std::move(l.text), std::move(*e)});
        } else {
            ++out.unreadable;
        }
    }
    return out;
}

Journal::Journal(std::string path) : path_(path.empty() ? JournalPath() : std::move(path)) {}

bool Journal::Append(const JournalEntry& entry) {
    const std::string line = JournalLine(entry);
    std::lock_guard lock(mutex_);
    const std::string why = path_.empty()
                                ? std::string("no state directory ($XDG_STATE_HOME or $HOME)")
                                : AppendWholeLine(path_, line);
    if (why.empty()) {
        return true;
    }
    if (problem_.empty()) {
        problem_ = why;
    }
    return false;
}

std::string Journal::TakeProblem() {
    std::lock_guard lock(mutex_);
    if (problem_.empty() || said_) {
        return {};
    }
    said_ = true;
    return problem_;
}

std::vector<std::string> Journal::ReadLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            out.push_back(line);
        }
    }
    return out;
}

Journal& ProcessJournal() {
    static Journal journal;
    return journal;
}

}  // namespace qdx::core
