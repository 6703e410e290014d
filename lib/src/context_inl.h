#pragma once

#include <exception>
#include <thread>
#include <utility>

#include "seams.h"

namespace qdx {

template <typename Fn>
bool StartDetached(Fn&& fn) noexcept {
    if (seams::FailThreadStart()) {
        return false;
    }
    try {
        std::thread worker([f = std::forward<Fn>(fn)]() mutable noexcept {
            try {
                f();
            } catch (...) {
                // A worker's failure must never end the caller's process.
            }
        });
        worker.detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace qdx
