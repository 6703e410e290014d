#include "model/upgrade_runs.h"

#include <sys/stat.h>

#include <cstring>

#include "wire/device_info.h"

namespace qdx::model {

void UpgradeRuns::StartRun() {
    runs_.push_back(std::make_unique<Run>());
}

void UpgradeRuns::Add(std::string_view ipAddress, std::int32_t rowIndex) {
    if (runs_.empty()) {
        StartRun();
    }
    Run& run = *runs_.back();
    auto target = std::make_unique<UpgradeTarget>();
    const std::size_t n = wire::GbkFitLength(ipAddress, sizeof target->ipAddress - 1);
    std::memcpy(target->ipAddress, ipAddress.data(), n);
    target->rowIndex = rowIndex;
    run.items.push_back(target.get());
    run.records.push_back(std::move(target));
    // The vector may have moved its pointers: the list names them anew.
    run.list.items = run.items.data();
    run.list.count = static_cast<std::int32_t>(run.items.size());
}

const UpgradeTargetList* UpgradeRuns::Current() const {
    return runs_.empty() ? nullptr : &runs_.back()->list;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace qdx::model
