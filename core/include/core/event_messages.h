// What the program tells the operator for each outcome event of the library.
#pragma once

#include <cstdint>
#include <string_view>

namespace qdx::core {

// The message for an outcome event of modify, reboot, reset or time sync
// (226, 468, 466, 470, 472, 481, 482, 483, 484); empty for every other code,
// which shows nothing.
std::string_view EventMessage(std::int32_t code);

// True for the codes that say the operation worked (the reply codes and 472).
bool EventIsSuccess(std::int32_t code);

}  // namespace qdx::core
