// One report of the library's upgrade callback (UpgradeCallback in qdxnet.h),
// as the thread that applies it takes it: the desktop program's progress rows
// and qdxctl's campaign read the same three numbers.
#pragma once

#include <cstdint>

namespace qdx::core {

struct UpgradeReport {
    // 0 to 100 percent sent, then the camera's flash progress; UPG_DONE or
    // UPG_FAILED with the final code.
    std::int32_t value = 0;
    std::int32_t rowIndex = 0;  // the target's rowIndex, as it was handed over
    std::int32_t code = 0;
};

}  // namespace qdx::core
