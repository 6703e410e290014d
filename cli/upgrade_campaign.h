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
#include <optional>
#include <string>
#include <vector>

#include "messages.h"
#include "qdxnet.h"
#include "upgrade_report.h"

namespace qdx::cli {

using CampaignClock = std::chrono::steady_clock;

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
    Said text{""};  // as its line showed it; its English for the JSON line
    std::optional<std::int32_t> code;
    Said why{""};  // the code, or the outcome, in words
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

}  // namespace qdx::cli
