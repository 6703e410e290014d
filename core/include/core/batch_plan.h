// Addresses for many cameras at once: a start address and a step, one mask
// and gateway for all, worked out camera by camera with the rules of a single
// change, and the conflicts of the whole plan (an address planned twice, an
// address another listed camera holds, a serial number heard from several
// MACs, which a change keyed by it would reach all of).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
// Each camera's address must lie in the start address's subnet under the mask
// it gets, and none may be its own gateway's address.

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

// ---- Plan files --------------------------------------------------------------

// One camera of a plan file. Empty mask, gateway or name: the camera's own
// (the gateway: the one the rules require at the new address where its own
// does not fit there).
struct PlanRow {
    std::size_t line = 0;  // where it stands in the file, from 1
    std::string serial;
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string name;
    bool operator==(const PlanRow& o) const {
        return serial == o.serial && ip == o.ip && mask == o.mask && gateway == o.gateway &&
               name == o.name;
    }
};

struct PlanFile {
    std::vector<PlanRow> rows;
    std::string error;  // empty when the file was read; else "LINE: why"
};

// Reads a plan: CSV (quoted fields may hold line breaks) whose first line
// names the columns, with or without a UTF-8 byte-order mark. The columns are
// found by name in any order, others are ignored, so that a list exported by
// 'qdxctl search --csv' or by the desktop program can be edited and read
// back: serial (序列号), ip (IP地址; new_ip in a result of assign), mask
// (子网掩码), gateway (默认网关), name (设备名称). serial and ip are required;
// a first line that names neither is taken for a camera and refused, never
// skipped. Addresses that are dotted addresses come back canonical; others
// are kept as written for the plan to refuse, and the cells' spreadsheet
// guards (core/csv.h) are taken off.
PlanFile ReadPlanCsv(std::string_view text);
// The rows as ReadPlanCsv reads them back: a header and a line per row.
std::string WritePlanCsv(const std::vector<PlanRow>& rows);

// ---- The order of the moves ----------------------------------------------

// A camera of a plan leaving the address from for the address to.
struct AddressMove {
    std::string from;
    std::string to;
};

struct MoveOrder {
    // Indexes into the moves, in the order to send them: each move after
    // every move out of its target address, ties in the plan's own order.
    std::vector<std::size_t> order;
    // The moves that cannot be ordered: they wait on each other round a
    // cycle (A to B's address, B to A's), or on such a move. Plan order.
    std::vector<std::size_t> blocked;
};

// Orders moves so that each lands on an address no camera of the plan still
// holds. A move whose from and to are the same holds its address for good
// (no move waits for it); addresses are compared as parsed values.
MoveOrder OrderMoves(const std::vector<AddressMove>& moves);

}  // namespace qdx::core
