// What the program tells the operator for each outcome event of the library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qdx::core {

// The message for an outcome event of modify, reboot, reset or time sync
// (226, 468, 466, 470, 472, 481, 482, 483, 484); empty for every other code,
// which shows nothing.
std::string_view EventMessage(std::int32_t code);

// True for the codes that say the operation worked (the reply codes and 472).
bool EventIsSuccess(std::int32_t code);

// What the code of a failure means, in words: the program's own text (Chinese)
// and its English twin, the same facts in both. Empty texts where the code
// has nothing to explain.
struct CodeWords {
    std::string zh;
    std::string en;
    bool empty() const { return zh.empty(); }
};

// Why an outcome event says that the operation failed (481, 482, 483, 484);
// empty for every other code.
CodeWords EventFailureWords(std::int32_t code);

// What the code of an upgrade report means: the library's own failures
// (UPG_ERR_CLOSED, UPG_ERR_TIMEOUT, UPG_ERR_CONNECT), the camera's success
// (13), or any other status the camera gave; empty for 0, the code of every
// percentage.
CodeWords UpgradeCodeWords(std::int32_t code);

}  // namespace qdx::core
