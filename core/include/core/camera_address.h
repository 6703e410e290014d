// Which addresses a camera may be given. A camera set to an address that no
// host can reach (the unspecified address, its subnet's network or broadcast
// address, loopback, multicast and the reserved block above it) drops off the
// network and is found again only on its own segment after a factory reset, so
// both programs refuse them before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qdx::core {

// Four decimal parts of 0..255 apart by '.', nothing else; host order.
std::optional<std::uint32_t> ParseDotted(std::string_view text);
std::string Dotted(std::uint32_t hostOrder);

// A subnet mask: its ones are contiguous from the top (0.0.0.0 included).
bool IsContiguousMask(std::uint32_t mask);

// Empty when ip may be a camera's address under the given mask; else the
// message that says why not (UTF-8). The network and broadcast addresses are
// tested only where mask is a contiguous mask of at most 30 bits; a text that
// is not a dotted address is left to the other rules.
std::string CameraAddressProblem(std::string_view ip, std::string_view mask);

}  // namespace qdx::core
