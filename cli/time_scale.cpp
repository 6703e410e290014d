#include "time_scale.h"

#include "base/system.h"

namespace qdx::cli {

// The library's reading: a divisor it would refuse would leave its waits
// unscaled while ours shrank, and the command would give up on cameras the
// library still waits for.
long TimeDivisor() {
    return static_cast<long>(base::TimeDivisorFromEnvironment());
}

std::chrono::milliseconds Scaled(long seconds) {
    return std::chrono::milliseconds(seconds * 1000 / TimeDivisor());
}

}  // namespace qdx::cli
