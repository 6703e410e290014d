// The plan of qdxctl assign worked out against a search: each camera's new
// record, what stands against it (the rules, addresses planned twice or held
// by others, serial numbers heard from several MACs, cycles of moves) and the
// order to send in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "camera_search.h"
#include "core/batch_plan.h"

namespace qdx::cli {

using core::PlanRow;

struct Change {
    PlanRow plan;
    const FoundCamera* camera = nullptr;
    DeviceInfo before{};
    DeviceInfo after{};
    std::vector<std::string> problems;
    bool unchanged = false;
    std::string state;  // sent, acknowledged, confirmed, failed
    std::string detail;
    std::vector<std::string> waitsFor;  // the plan's cameras whose moves go out first
};

// The rows of a plan file; nullopt with *why when it cannot be read.
std::optional<std::vector<PlanRow>> ReadPlan(const std::string& path, std::string* why);

// The camera of the search with this serial number; null when none.
const FoundCamera* CameraWithSerial(const SearchResult& found, const std::string& serial);

// Each row of the plan against the camera of its serial number. runStart: the
// start address of a run (--start), whose subnet every camera must stay in.
std::vector<Change> PlanChanges(const std::vector<PlanRow>& plan, const SearchResult& found,
                                const std::optional<std::string>& runStart);

// Addresses planned twice, addresses others hold, serials heard from more
// than one MAC; and the order to send in. Gives the indexes of the changes in
// that order.
std::vector<std::size_t> FindConflicts(std::vector<Change>& changes, const SearchResult& found,
                                       bool force);

// old -> new for each camera and every conflict, as a table or JSON lines.
void PrintPlan(const std::vector<Change>& changes, bool json);

}  // namespace qdx::cli
