// Which cameras an upgrade campaign sends to or judges: the targets named (or
// every camera the first search heard), each against what an earlier run's
// report says of it, and the refusals that keep a package from reaching a
// camera twice or an unknown one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "camera_search.h"
#include "upgrade_campaign.h"
#include "upgrade_report.h"

namespace qdx::cli {

// A target as the command line named it.
struct NamedTarget {
    std::string named;  // an address (canonical) or a serial number
    bool bySerial = false;
};

// A camera that the run counts but never reaches, and why.
struct Unreached {
    std::string ip;
    std::string serial;
    std::string why;
};

struct CampaignChoice {
    std::vector<CampaignCamera> cams;  // the cameras named or heard first, then the earlier run's
    std::vector<Unreached> unreached;
};

struct ChoiceRules {
    bool all = false;    // every camera the search heard, instead of the targets
    bool force = false;  // send to an address more than one camera holds
    std::string resumePath;
};

// Every camera of a search as the campaign takes it.
std::vector<HeardCamera> HeardOf(const SearchResult& result);

// The resume file as it was read, said on stderr; false (said too) when it is
// refused: unreadable, missing or another campaign's (holding no line of this
// package), unless it is reportPath, the report file of this run being started.
bool ReadResumeFile(const std::string& resumePath, const std::string& reportPath,
                    const PackageId& package, EarlierRun* run);

// The cameras of the campaign. A camera of the earlier run that the search did
// not hear (still restarting, say) is not dropped: one that reported success
// is searched for again, any other is named as not found. A code to exit with
// (said on stderr) when a serial number was not heard, no camera answered, two
// targets are one address, or (unless forced) several cameras hold one.
std::optional<int> ChooseCameras(const std::vector<NamedTarget>& targets, const ChoiceRules& rules,
                                 const SearchResult& first, const EarlierRun& earlier,
                                 CampaignChoice* out);

// The cameras left to send to or judge: those the earlier run upgraded, and
// (with expectVersion) those that have it already, are said as skipped and
// counted in *skipped; those it says were flashed are to be judged by their
// version before that run.
std::vector<CampaignCamera> LeaveOutDone(const std::vector<CampaignCamera>& cams,
                                         const EarlierRun& earlier, const std::string& resumePath,
                                         const std::optional<std::string>& expectVersion, bool json,
                                         int* skipped);

}  // namespace qdx::cli
