// The addresses the operator types in Orvelle's fields, read through the one
// parser of core (core/camera_address.h): what a camera is sent is the
// parser's canonical dotted quad, and a text it refuses is refused here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/camera_address.h"

namespace qdx::ui {

// The canonical text of a typed address; nullopt when the parser refuses it.
inline std::optional<std::string> CanonicalAddress(std::string_view typed) {
    const std::optional<std::uint32_t> value = core::ParseDotted(typed);
    if (!value) {
        return std::nullopt;
    }
    return core::Dotted(*value);
}

// A camera on its own gateway's address takes the router's place on its
// subnet: every other host there loses its way out. Both texts are parsed;
// a text the parser refuses is no gateway's address.
inline bool OnItsGatewaysAddress(std::string_view ip, std::string_view gateway) {
    const std::optional<std::uint32_t> a = core::ParseDotted(ip);
    const std::optional<std::uint32_t> g = core::ParseDotted(gateway);
    return a && g && *a != 0 && *a == *g;
}

}  // namespace qdx::ui
