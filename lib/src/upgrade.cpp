#include "operations.h"

namespace qdx {

struct UpgradeState {};
void UpgradeStateDeleter::operator()(UpgradeState* state) const noexcept {
    delete state;
}

// Not yet built: the request is accepted and nothing is sent or reported.
void RequestUpgrade(const ContextPtr&, const char*, const UpgradeTargetList*, UpgradeCallback,
                    void*) {}
void CleanUpgradeJobs(const ContextPtr&) {}
void StopUpgradesForCleanup(const ContextPtr&) {}

}  // namespace qdx
