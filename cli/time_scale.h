// The waits of qdxctl scaled as the library scales its own: a test of the
// whole program sets QDXNET_TIME_DIVISOR (documented in qdxnet.h) and every
// wait, the library's and the command's, lasts its time divided by it.
#pragma once

#include <chrono>

namespace qdx::cli {

// QDXNET_TIME_DIVISOR read with the library's limits: a whole number from 1
// to 1000000, else (unset, 0, negative, larger, no number) 1. Read at each
// call.
long TimeDivisor();

// seconds divided by TimeDivisor(), in milliseconds.
std::chrono::milliseconds Scaled(long seconds);

}  // namespace qdx::cli
