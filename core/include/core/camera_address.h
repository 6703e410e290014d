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

// The one reading of an address a user types (plans, options, targets, the
// dialogs' fields): four decimal parts of 0..255 apart by '.', each of one to
// three digits, nothing else; host order. A leading zero is decimal, never
// octal: 198.18.1.010 is 198.18.1.10. Everything that compares addresses
// compares these values, and a camera is sent Dotted() of them, the only text
// every list accepts.
std::optional<std::uint32_t> ParseDotted(std::string_view text);
// The canonical text: decimal parts without leading zeros.
std::string Dotted(std::uint32_t hostOrder);
// Dotted(ParseDotted(text)), or nullopt for a text that is not an address.
std::optional<std::string> CanonicalDotted(std::string_view text);

// A subnet mask: its ones are contiguous from the top (0.0.0.0 included).
bool IsContiguousMask(std::uint32_t mask);

// Empty when ip may be a camera's address under the given mask; else the
// message that says why not (UTF-8). The network and broadcast addresses are
// tested only where mask is a contiguous mask of at most 30 bits; a text that
// is not a dotted address is left to the other rules.
std::string CameraAddressProblem(std::string_view ip, std::string_view mask);

// Empty unless the camera would sit on its own default gateway's address (it
// would answer for the router, and every host of the subnet would lose its
// way out); texts that are not dotted addresses are left to the other rules.
// Both programs refuse such a change, the dry runs too.
std::string AddressOnGatewayProblem(std::string_view ip, std::string_view gateway);
// The same, asked only of a change that edits the address or the gateway
// (the texts against the record's before it, as UTF-8): a record that came
// that way is the camera's own business until someone edits it.
std::string MovedOntoGatewayProblem(std::string_view ipBefore, std::string_view gatewayBefore,
                                    std::string_view ip, std::string_view gateway);

// Empty when ip lies in the subnet of first under mask (a contiguous mask;
// any other is left to the mask rules); else the message that says it leaves
// that subnet. A run of addresses from a start address must stay there.
std::string OutsideSubnetProblem(std::string_view ip, std::string_view first,
                                 std::string_view mask);

}  // namespace qdx::core
