// Addresses for many cameras at once: a start address and a step, one mask
// and gateway for all, worked out camera by camera with the rules of a single
// change, and the conflicts of the whole plan (an address planned twice, an
// address another listed camera holds, a serial number heard from several
// MACs, which a change keyed by it would reach all of).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/device_rows.h"
#include "qdxnet.h"

namespace qdx::core {

struct BatchSettings {
    std::string start;  // the first address
    std::uint32_t step = 1;
    std::string mask;     // empty: each camera keeps its own
    std::string gateway;  // empty: the one the rules require (a.b.c.1 of each address)
};

enum class BatchState { kPlanned, kSent, kAcknowledged, kConfirmed, kFailed };
const char* BatchStateText(BatchState state);  // "待发送", "已发送", ...

struct BatchChange {
    DeviceInfo before{};
    DeviceInfo after{};
    std::string newIp;
    // Why this change cannot go out; empty when it can.
    std::vector<std::string> problems;
    bool unchanged = false;
    BatchState state = BatchState::kPlanned;
    std::string detail;
};

// The changes for cameras in their order. listed: the list the cameras come
// from (its other rows hold addresses; its marks tell duplicate serials).
// With strict, what the rules would alter is refused too (qdxctl's way);
// otherwise the parameter dialog's rules store as they do (the mask's last
// part 0). *settingsProblem says what is wrong with the settings themselves.
std::vector<BatchChange> PlanBatch(const std::vector<const DeviceInfo*>& cameras,
                                   const BatchSettings& settings, const DeviceRows& listed,
                                   bool strict, std::string* settingsProblem);

// True when a search reply shows the change in place: the serial number
// answers with the planned address, mask and gateway.
bool ConfirmsChange(const BatchChange& change, const DeviceInfo& reply);

}  // namespace qdx::core
