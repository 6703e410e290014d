#include "time_scale.h"

#include <cstdlib>

namespace qdx::cli {

long TimeDivisor() {
    const char* v = std::getenv("QDXNET_TIME_DIVISOR");
    if (v == nullptr) {
        return 1;
    }
    // The library's reading: a divisor it would refuse would leave its waits
    // unscaled while ours shrank, and the command would give up on cameras
    // the library still waits for.
    const unsigned long d = std::strtoul(v, nullptr, 10);
    return d >= 1 && d <= 1000000 ? static_cast<long>(d) : 1;
}

std::chrono::milliseconds Scaled(long seconds) {
    return std::chrono::milliseconds(seconds * 1000 / TimeDivisor());
}

}  // namespace qdx::cli
