// The cameras handed to the library, run by run. The library may read a run's
// list until CleanGradeRes has returned, so every run stays allocated and
// unchanged until the dialog closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qdxnet.h"

namespace qdx::model {

class UpgradeRuns {
  public:
    // Begins a new, empty run; the earlier ones stay as they are.
    void StartRun();
    // Appends a target to the current run: the address cut to fit its slot,
    // and the row it reports to.
    void Add(std::string_view ipAddress, std::int32_t rowIndex);
    // The current run's list, as the library takes it (null before any run).
    const UpgradeTargetList* Current() const;
    std::size_t RunCount() const { return runs_.size(); }
    // Frees every run: only once the library reads none of them any more.
    void ReleaseAll() { runs_.clear(); }

  private:
    struct Run {
        std::vector<std::unique_ptr<UpgradeTarget>> records;
        std::vector<UpgradeTarget*> items;
        UpgradeTargetList list{};
    };
    std::vector<std::unique_ptr<Run>> runs_;
};

// Whether path names anything that exists, a file or a directory.
bool PathExists(const std::string& path);

}  // namespace qdx::model
