// A fleet's state as JSON, for scripts: each camera's record (texts decoded
// from GBK, and the exact 404 bytes in hex), what it received, its counters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "sim/fleet.h"

namespace qdx::sim {

// One object {"cameras": [...]}; only camera `only` when given. Datagrams and
// TCP headers come as hex; package bytes as their size and CRC-32.
std::string DumpJson(const Fleet& fleet, std::optional<std::size_t> only = std::nullopt);

}  // namespace qdx::sim
