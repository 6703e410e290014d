#include "core/journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/gbk_codec.h"
#include "core/line_file.h"
#include "core/system.h"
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
    const std::string state = UserStateDirectory();
    return state.empty() ? state : state + "/qdx/journal.jsonl";
}

JournalFields FieldsOf(const DeviceInfo& r) {
    return {Utf8(r.NetIpAddr), Utf8(r.NetGateway), Utf8(r.NetMask),     Utf8(r.NetDns1),
            Utf8(r.NetDns2),   Utf8(r.NetMacAddr), Utf8(r.strSerialNo), Utf8(r.DevName)};
}

std::string IsoTime(std::time_t t) {
    std::tm tm{};
    UtcTime(t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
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
    in_addr ip{};
    const std::string text(ipText);
    if (::inet_pton(AF_INET, text.c_str(), &ip) != 1) {
        return {};
    }
    return CardNameFor(ip.s_addr);
}

std::optional<std::string> JournalText(std::string_view line, std::string_view key) {
    const std::string needle = "\"" + std::string(key) + "\":\"";
    const std::size_t at = line.find(needle);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = at + needle.size(); i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            return out;
        }
        if (c == '\\' && i + 1 < line.size()) {
            const char n = line[++i];
            if (n == 'u' && i + 4 < line.size()) {
                out += static_cast<char>(
                    std::strtol(std::string(line.substr(i + 1, 4)).c_str(), nullptr, 16));
                i += 4;
            } else {
                out += n;
            }
            continue;
        }
        out += c;
    }
    return std::nullopt;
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
