// An upgrade campaign of qdxctl: one package to many cameras, at most N
// transfers at a time, each camera followed to its final report, then to its
// return after the restart, where its software version tells whether the
// upgrade took. One JSON line per camera goes to the report file as each
// ends, so a campaign that was cut short can be resumed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qdxnet.h"

namespace qdx::cli {

using CampaignClock = std::chrono::steady_clock;

struct CampaignCamera {
    std::string named;   // as the operator named it: an address or a serial number
    std::string ip;      // where it is sent to
    std::string serial;  // empty when no search heard it
    std::optional<std::string> versionBefore;  // UTF-8, when a search heard it
};

// A camera as a search heard it.
struct HeardCamera {
    std::string ip;
    std::string serial;
    std::string softVer;  // UTF-8
};

enum class CampaignOutput { kLines, kJson, kBars };

// How one camera ended, as its report line says it.
struct CampaignEnd {
    std::string ip;
    std::string serial;
    std::string outcome;  // "upgraded", "same_version", "not_back", "failed", "no_result", ...
    std::string text;
    std::optional<std::int32_t> code;
    std::optional<std::string> versionBefore;
    std::optional<std::string> versionAfter;
    int attempts = 0;
};

struct CampaignSettings {
    std::string sendPath;      // what the library opens: the checked snapshot
    std::size_t parallel = 0;  // transfers at a time; 0: all at once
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
    // Called as each camera ends, report file or not (the journal of changes
    // takes its record here).
    std::function<void(const CampaignEnd& end)> onCameraEnd;
    // One search of the network (it takes some seconds); called on a thread
    // of the campaign's own, one at a time.
    std::function<std::vector<HeardCamera>()> search;
};

struct CampaignSummary {
    int upgraded = 0;  // came back with the version it should have
    int total = 0;
};

// Runs the campaign on the context (which it gives UpgradeCallback requests
// of its own, one per attempt) and prints what happens on stdout. Calls
// CleanGradeRes on the context before it returns.
CampaignSummary RunCampaign(SearchContext* context, const std::vector<CampaignCamera>& cameras,
                            const CampaignSettings& settings);

// The cameras an earlier report file says were upgraded: their serial numbers,
// and the addresses of those that had none. A missing file is an empty one.
struct UpgradedBefore {
    std::set<std::string> serials;
    std::set<std::string> ips;
    bool Has(const CampaignCamera& cam) const;
};
// False (with errno's text in *error) when the file exists but cannot be read.
bool ReadReportFile(const std::string& path, UpgradedBefore* out, std::string* error);

// The text value of a key in one flat JSON object line (strings only, with
// the escapes JsonString writes); nothing when absent or not a string.
std::optional<std::string> JsonTextMember(const std::string& line, const std::string& key);

}  // namespace qdx::cli
