// The report file of an upgrade campaign: one JSON line per step of a camera
// that a resumed run must know of (its transfer succeeded, its verdict), each
// naming the package it belongs to, and the reader that a resumed run trusts.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace qdx::cli {

// The package a report line belongs to: resumed runs trust only the lines of
// the very same bytes.
struct PackageId {
    std::string name;  // the file's name, without its folder
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;  // of the whole file
    // The same bytes: size and CRC-32 (a renamed copy is the same package).
    bool SameBytes(const PackageId& o) const { return size == o.size && crc32 == o.crc32; }
};
// "name, N bytes, CRC-32 XXXXXXXX".
std::string DescribePackage(const PackageId& id);

// One record of a camera, as the report file and the journal take it:
// "sent" (before a transfer starts; journal only), "flashed" (the camera
// reported success), "interrupted", and the verdicts: "upgraded",
// "same_version", "not_back", "failed", "no_result", ...
struct CampaignRecord {
    std::string ip;
    std::string serial;
    std::string outcome;
    std::string text;
    std::optional<std::int32_t> code;
    std::optional<std::string> versionBefore;
    std::optional<std::string> versionAfter;
    int attempts = 0;
    bool sentAll = false;  // the whole package went out in the last attempt
};

// One line of a report file, as far as a resumed run needs it.
struct ReportLine {
    std::string serial;
    std::string ip;
    std::string outcome;
    std::optional<std::string> versionBefore;
    std::optional<PackageId> package;  // none: a line written before lines named it
    std::optional<std::time_t> ended;
    int attempts = 0;
    bool sentAll = false;
};
// The line read as a report line; nothing when it is no JSON object with at
// least an outcome and an address or serial number.
std::optional<ReportLine> ParseReportLine(std::string_view line);
// The same of a line already read as JSON.
std::optional<ReportLine> ReportLineOf(const nlohmann::json& object);
// The report line of one record, as the campaign writes it.
std::string ReportLineText(const CampaignRecord& record, const PackageId& package,
                           std::time_t started, std::time_t ended);

// The report file of a run, appended and flushed line by line: a campaign
// cut short leaves every camera's last step on record. No path: no file.
class ReportFile {
  public:
    ReportFile(std::string path, PackageId package)
        : path_(std::move(path)), package_(std::move(package)) {}
    // The record's line, started at started and ended now. A file that cannot
    // be written is said once on stderr; the campaign goes on.
    void Append(const CampaignRecord& record, std::time_t started);

  private:
    std::string path_;
    PackageId package_;
    bool failed_ = false;
};

// What an earlier report file says of the cameras of this package: the last
// line of each camera (by serial number, or by address for the lines without
// one), and what was read.
struct EarlierRun {
    bool exists = false;
    std::size_t lines = 0;  // non-empty lines read
    std::size_t matched = 0;
    std::size_t otherPackage = 0;  // of another package, or of none named
    std::size_t unreadable = 0;    // no JSON object, or no report line
    std::map<std::string, ReportLine> bySerial;
    std::map<std::string, ReportLine> byIp;    // lines without a serial number
    std::map<std::string, std::size_t> order;  // key -> place of its last line among the read
    // The last line of this camera: by its serial number, or by its address
    // when the line or the camera has none; nothing when none matches.
    const ReportLine* For(const std::string& serial, const std::string& ip) const;
};
// False (errno's text in *error) when the file exists but cannot be read; a
// missing file gives exists false.
bool ReadEarlierRun(const std::string& path, const PackageId& package, EarlierRun* out,
                    std::string* error);

// Whether a camera of an earlier line is done with (skipped), to be judged by a
// search only, or to be sent the package again.
enum class Resume { kDone, kJudge, kJudgeThenSend, kSend };
Resume ResumeFor(const ReportLine& line);

}  // namespace qdx::cli
