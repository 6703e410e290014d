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
    return core::CanonicalDotted(typed);
}

// Why a camera may not take ip with gateway (its own gateway's address), as
// qdxctl says it; empty when it may.
inline std::string OnItsGatewayProblem(std::string_view ip, std::string_view gateway) {
    return core::AddressOnGatewayProblem(ip, gateway);
}

}  // namespace qdx::ui
