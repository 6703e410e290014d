#include "upgrade_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/system.h"
#include "core/journal.h"
#include "core/json_lines.h"
#include "core/line_file.h"
#include "json_line.h"
#include "terminal_text.h"

namespace qdx::cli {

namespace {

std::string Hex8(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

}  // namespace

std::string DescribePackage(const PackageId& id) {
    return id.name + ", " + std::to_string(id.size) + " bytes, CRC-32 " + Hex8(id.crc32);
}

std::string ReportLineText(const CampaignRecord& r, const PackageId& package, std::time_t started,
                           std::time_t ended) {
    JsonObject o;
    o.Text("serial", r.serial).Text("ip", r.ip);
    o.Text("package", package.name);
    o.Number("package_size", static_cast<long long>(package.size));
    o.Text("package_crc32", Hex8(package.crc32));
    if (r.versionBefore) {
        o.Text("version_before", *r.versionBefore);
    } else {
        o.Null("version_before");
    }
    if (r.versionAfter) {
        o.Text("version_after", *r.versionAfter);
    } else {
        o.Null("version_after");
    }
    o.Text("outcome", r.outcome).Text("text", r.text);
    if (r.code) {
        o.Number("code", *r.code);
    } else {
        o.Null("code");
    }
    o.Number("attempts", r.attempts).Bool("sent_all", r.sentAll);
    o.Text("started", core::IsoTime(started)).Text("ended", core::IsoTime(ended));
    o.Number("seconds", static_cast<long long>(ended - started));
    return o.Str();
}

void ReportFile::Append(const CampaignRecord& record, std::time_t started) {
    if (path_.empty()) {
        return;
    }
    const std::string why =
        core::AppendWholeLine(path_, ReportLineText(record, package_, started, std::time(nullptr)));
    if (!why.empty() && !failed_) {
        failed_ = true;
        std::fprintf(stderr, "qdxctl upgrade: cannot write the report: %s\n",
                     ForTerminal(why).c_str());
    }
}

std::optional<ReportLine> ParseReportLine(std::string_view text) {
    const std::optional<nlohmann::json> j = core::ParseJsonObject(text);
    return j ? ReportLineOf(*j) : std::nullopt;
}

std::optional<ReportLine> ReportLineOf(const nlohmann::json& j) {
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    auto str = [&j](const char* key) -> std::optional<std::string> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    ReportLine line;
    const auto outcome = str("outcome");
    if (!outcome || outcome->empty()) {
        return std::nullopt;
    }
    line.outcome = *outcome;
    line.serial = str("serial").value_or("");
    line.ip = str("ip").value_or("");
    if (line.serial.empty() && line.ip.empty()) {
        return std::nullopt;
    }
    line.versionBefore = str("version_before");
    if (const auto ended = str("ended")) {
        line.ended = core::ParseIsoTime(*ended);
    }
    if (const auto it = j.find("attempts"); it != j.end() && it->is_number_integer()) {
        line.attempts = static_cast<int>(std::clamp<long long>(it->get<long long>(), 0, 1000000));
    }
    if (const auto it = j.find("sent_all"); it != j.end() && it->is_boolean()) {
        line.sentAll = it->get<bool>();
    }
    const auto name = str("package");
    const auto crc = str("package_crc32");
    const auto size = j.find("package_size");
    if (name && crc && crc->size() == 8 &&
        crc->find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos && size != j.end() &&
        size->is_number_unsigned()) {
        PackageId id;
        id.name = *name;
        id.size = size->get<std::uint64_t>();
        id.crc32 = static_cast<std::uint32_t>(std::stoul(*crc, nullptr, 16));
        line.package = id;
    }
    return line;
}

const ReportLine* EarlierRun::For(const std::string& serial, const std::string& ip) const {
    const ReportLine* best = nullptr;
    std::size_t bestAt = 0;
    auto consider = [&](const std::string& key, const ReportLine& l) {
        const std::size_t at = order.at(key);
        if (best == nullptr || at > bestAt) {
            best = &l;
            bestAt = at;
        }
    };
    if (!serial.empty()) {
        if (const auto it = bySerial.find(serial); it != bySerial.end()) {
            consider("s:" + serial, it->second);
        }
    } else {
        // Unheard: its address is all there is to go by.
        for (const auto& [s, l] : bySerial) {
            if (l.ip == ip) {
                consider("s:" + s, l);
            }
        }
    }
    if (const auto it = byIp.find(ip); it != byIp.end()) {
        consider("a:" + ip, it->second);
    }
    return best;
}

bool ReadEarlierRun(const std::string& path, const PackageId& package, EarlierRun* out,
                    std::string* error) {
    errno = 0;
    if (!std::ifstream(path, std::ios::binary)) {
        if (errno == ENOENT) {
            return true;
        }
        *error = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        *error = std::strerror(EISDIR);
        return false;
    }
    // The one reader of records files, the journal's too.
    const core::JsonLines read = core::ReadJsonLines(path);
    if (!read.opened) {
        const std::string prefix = path + ": ";
        *error = read.error.compare(0, prefix.size(), prefix) == 0
                     ? read.error.substr(prefix.size())
                     : read.error;
        return false;
    }
    out->exists = true;
    out->lines = read.lines.size() + read.unreadable;
    out->unreadable = read.unreadable;
    std::size_t number = 0;
    for (const core::JsonLines::Line& l : read.lines) {
        ++number;
        const auto line = ReportLineOf(l.object);
        if (!line) {
            ++out->unreadable;  // JSON, but no report line
            continue;
        }
        if (!line->package || !line->package->SameBytes(package)) {
            ++out->otherPackage;
            continue;
        }
        ++out->matched;
        const std::string key = line->serial.empty() ? "a:" + line->ip : "s:" + line->serial;
        (line->serial.empty() ? out->byIp[line->ip] : out->bySerial[line->serial]) = *line;
        out->order[key] = number;
    }
    return true;
}

Resume ResumeFor(const ReportLine& line) {
    if (line.outcome == "upgraded") {
        return Resume::kDone;
    }
    // It reported success: whatever it does now, a second package is not
    // what it needs; a search tells.
    if (line.outcome == "flashed" || line.outcome == "not_back") {
        return Resume::kJudge;
    }
    // The whole package went out and the run ended before a result: it may
    // still be writing its flash, and is sent nothing before it is heard back.
    if (line.outcome == "interrupted" && line.sentAll) {
        return Resume::kJudgeThenSend;
    }
    return Resume::kSend;
}

}  // namespace qdx::cli
