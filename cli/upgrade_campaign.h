// An upgrade campaign of qdxctl: one package to many cameras, at most N
// transfers at a time, each camera followed to its final report, then to its
// return after the restart, where its software version tells whether the
// upgrade took. The report file gets a line as soon as a camera's transfer has
// succeeded and another with its verdict, so a campaign cut short (a signal,
// kill -9, a power cut) can be resumed without sending any camera its package
// a second time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qdxnet.h"

namespace qdx::cli {

using CampaignClock = std::chrono::steady_clock;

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
// The CRC-32 of everything the file holds, and its size; false (errno's text
// in *error) when it cannot be read.
bool IdentifyPackage(const std::string& path, std::string name, PackageId* out, std::string* error);

struct CampaignCamera {
    std::string named;   // as the operator named it: an address or a serial number
    std::string ip;      // where it is sent to
    std::string serial;  // empty when no search heard it
    std::optional<std::string> versionBefore;  // UTF-8, when known
    // Resumed: an earlier run says this camera's transfer succeeded (or got
    // the whole package before the run was cut short) and it was not judged
    // yet. It is judged by searches from flashedAt + the restart wait on and
    // never sent the package again; with sendIfUnchanged (the earlier run never
    // heard a result) it is sent the package only once a search has heard it
    // back with its old version.
    std::optional<std::time_t> flashedAt;
    bool sendIfUnchanged = false;
    int attemptsBefore = 0;
};

// A camera as a search heard it.
struct HeardCamera {
    std::string ip;
    std::string serial;
    std::string softVer;  // UTF-8
};

enum class CampaignOutput { kLines, kJson, kBars };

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

struct CampaignSettings {
    std::string sendPath;      // what the library opens: the checked snapshot
    PackageId package;         // named in every report line
    std::size_t parallel = 0;  // connections open at a time; 0: all at once
    // Each attempt's wait for the camera's final report, from its start.
    std::chrono::milliseconds resultTimeout{600000};
    int retries = 0;  // further attempts for a camera whose upgrade failed
    std::optional<std::string> expectVersion;
    // After a success: the first search once the camera has had time to
    // restart, then searches until it is heard or backWithin has passed.
    std::chrono::milliseconds restartWait{60000};
    std::chrono::milliseconds backWithin{180000};
    CampaignOutput output = CampaignOutput::kLines;
    std::string reportPath;  // empty: no report file
    // Called with every record, report file or not (the journal of changes
    // takes it here), before the step it records is taken where it is "sent".
    std::function<void(const CampaignRecord& record)> onRecord;
    // One search of the network (it takes some seconds); called on a thread
    // of the campaign's own, one at a time.
    std::function<std::vector<HeardCamera>()> search;
    // Asked between steps: true once the run is to stop (a signal came). No
    // camera is started after it, transfers under way are ended, and what is
    // known is written.
    std::function<bool()> stopRequested;
};

// A camera that did not end upgraded, and why.
struct NotUpgraded {
    std::string ip;
    std::string serial;
    std::string outcome;
    std::string text;  // as its line showed it
    std::optional<std::int32_t> code;
    std::string why;  // the code, or the outcome, in words
};

struct CampaignSummary {
    int upgraded = 0;  // came back with the version it should have
    int total = 0;
    bool interrupted = false;
    std::vector<NotUpgraded> notUpgraded;  // in the order of the targets
};

// Runs the campaign, each attempt on a library context of its own (so that
// ending one camera's transfer ends no other), and prints what happens on
// stdout. No transfer of the campaign is open when it returns.
CampaignSummary RunCampaign(const std::vector<CampaignCamera>& cameras,
                            const CampaignSettings& settings);

// What a final failure code means, in words: -8, -9, -10 or a camera status.
std::string UpgradeCodeWords(std::int32_t code);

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
// The report line of one record, as the campaign writes it.
std::string ReportLineText(const CampaignRecord& record, const PackageId& package,
                           std::time_t started, std::time_t ended);

// What an earlier report file says of the cameras of this package: the last
// line of each camera (by serial number, or by address for the lines without
// one), and what was read.
struct EarlierRun {
    bool exists = false;
    std::size_t lines = 0;  // non-empty lines read
    std::size_t matched = 0;
    std::size_t otherPackage = 0;  // of another package, or of none named
    std::size_t unreadable = 0;
    std::size_t firstUnreadable = 0;  // its line number, when any
    std::map<std::string, ReportLine> bySerial;
    std::map<std::string, ReportLine> byIp;    // lines without a serial number
    std::map<std::string, std::size_t> order;  // key -> line number of the last line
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
