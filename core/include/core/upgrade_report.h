// One report of the library's upgrade callback (value, row index, code), as
// both programs read it: Orvelle's progress list applies it to a row, qdxctl
// writes it to its report.
#pragma once

#include <cstdint>

namespace qdx::core {

struct UpgradeReport {
    std::int32_t value = 0;
    std::int32_t rowIndex = 0;
    std::int32_t code = 0;
};

}  // namespace qdx::core
