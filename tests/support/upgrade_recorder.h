// The one recorder of UpgradeCallback reports, for every test of the firmware
// transfer: each report with its row, code, user and moment, a wait for a
// condition over them, and the moment after which a report is a fault.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

#include "qdxnet.h"

namespace qdx::test {

struct Report {
    std::int32_t value;
    std::int32_t row;
    std::int32_t code;
    void* user;
    std::chrono::steady_clock::time_point at;
    bool operator==(const Report& o) const {
        return value == o.value && row == o.row && code == o.code;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "(" << r.value << "," << r.row << "," << r.code << ")";
}

inline Report R(std::int32_t value, std::int32_t row, std::int32_t code) {
    return Report{value, row, code, nullptr, {}};
}

// Collects UpgradeCallback reports from any thread.
class Recorder {
  public:
    static void QDX_CALL Callback(std::int32_t value, std::int32_t row, void* user,
                                  std::int32_t code) {
        static_cast<Recorder*>(user)->Add(
            Report{value, row, code, user, std::chrono::steady_clock::now()});
    }

    // Called on the reporting thread before the report is stored.
    void SetHook(std::function<void(const Report&)> hook) {
        std::lock_guard lock(mu_);
        hook_ = std::move(hook);
    }

    std::vector<Report> All() const {
        std::lock_guard lock(mu_);
        return reports_;
    }
    std::vector<Report> Row(std::int32_t row) const {
        std::vector<Report> out;
        for (const Report& r : All()) {
            if (r.row == row) {
                out.push_back(r);
            }
        }
        return out;
    }
    // True when pred held over the reports within the timeout.
    bool WaitFor(const std::function<bool(const std::vector<Report>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return pred(reports_); });
    }
    bool WaitForFinal(std::int32_t row,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        return WaitFor(
            [row](const std::vector<Report>& rs) {
                for (const Report& r : rs) {
                    if (r.row == row && (r.value == UPG_DONE || r.value == UPG_FAILED)) {
                        return true;
                    }
                }
                return false;
            },
            timeout);
    }
    // From now on every report is a fault: the library promised none.
    void Close() {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    int Late() const {
        std::lock_guard lock(mu_);
        return late_;
    }
    bool AllFromUser() const {
        std::lock_guard lock(mu_);
        for (const Report& r : reports_) {
            if (r.user != this) {
                return false;
            }
        }
        return true;
    }

  private:
    void Add(const Report& r) {
        std::function<void(const Report&)> hook;
        {
            std::lock_guard lock(mu_);
            hook = hook_;
        }
        if (hook) {
            hook(r);
        }
        std::lock_guard lock(mu_);
        late_ += closed_ ? 1 : 0;
        reports_.push_back(r);
        cv_.notify_all();
    }

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<Report> reports_;
    std::function<void(const Report&)> hook_;
    bool closed_ = false;
    int late_ = 0;
};

// The sender's percentages: reports with code 0 made before the first
// non-zero code or flash value (tests that use it send no flash steps).
inline std::vector<std::int32_t> Percentages(const std::vector<Report>& reports) {
    std::vector<std::int32_t> out;
    for (const Report& r : reports) {
        if (r.code == 0) {
            out.push_back(r.value);
        }
    }
    return out;
}

}  // namespace qdx::test
