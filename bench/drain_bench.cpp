// The window's drain of search replies: 10 000 replies (ten from each of 1000
// cameras) through the filter into the rows. The duplicate test looks serial
// numbers up in the rows' index; the baseline, measured in the same run, is the
// plain scan over every row that the index replaced.
//   drain_bench [CAMERAS] [REPLIES_PER_CAMERA] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/device_rows.h"
#include "core/ip_text.h"
#include "core/result_queue.h"
#include "wire/device_info.h"

namespace {

using Clock = std::chrono::steady_clock;

DeviceInfo Reply(std::size_t camera) {
    DeviceInfo d{};
    const std::string ip =
        "198.18." + std::to_string(camera / 250 + 1) + "." + std::to_string(camera % 250 + 1);
    qdx::wire::PutSlotText(d.NetIpAddr, ip);
    qdx::wire::PutSlotText(d.NetGateway, "198.18.0.1");
    qdx::wire::PutSlotText(d.NetMacAddr, "02:58:3A:12:01:01");
    qdx::wire::PutSlotText(d.DevName, "\xC9\xE3\xCF\xF1\xBB\xFA" + std::to_string(camera));
    qdx::wire::PutSlotText(d.strSerialNo, "QS" + std::to_string(3323068000u + camera));
    qdx::wire::PutSlotText(d.strHardVer, "HW-QS100 rev.B");
    qdx::wire::PutSlotText(d.strSoftVer, "V2.1.0 build 140101");
    return d;
}

void Fill(qdx::core::ResultQueue& q, std::size_t cameras, std::size_t perCamera) {
    for (std::size_t round = 0; round < perCamera; ++round) {
        for (std::size_t c = 0; c < cameras; ++c) {
            const DeviceInfo d = Reply(c);
            qdx::core::HandOffSearchReply(q, &d, [] {});
        }
    }
}

// The baseline: the same filter with the duplicate test as a scan of every row.
bool ScanKnownSerial(const qdx::core::DeviceRows& rows, std::string_view serial) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].record && qdx::wire::SlotText(rows[i].record->strSerialNo) == serial) {
            return true;
        }
    }
    return false;
}

std::size_t ScanDrain(qdx::core::ResultQueue& q, qdx::core::DeviceRows& rows) {
    std::size_t added = 0;
    while (q.Count() > 0) {
        std::unique_ptr<DeviceInfo> r = q.TakeHead();
        const std::string ip(qdx::wire::SlotText(r->NetIpAddr));
        if (!ScanKnownSerial(rows, qdx::wire::SlotText(r->strSerialNo)) &&
            qdx::core::IsValidIpText(ip.c_str()) && !ip.empty()) {
            rows.AddDeviceRow(std::move(r));
            ++added;
        }
    }
    return added;
}

template <typename Drain>
double BestMs(std::size_t cameras, std::size_t perCamera, int runs, Drain drain) {
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        qdx::core::ResultQueue q;
        qdx::core::DeviceRows rows;
        Fill(q, cameras, perCamera);
        const auto t0 = Clock::now();
        const std::size_t added = drain(q, rows);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (added != cameras) {
            std::fprintf(stderr, "drain_bench: %zu rows, expected %zu\n", added, cameras);
            std::exit(1);
        }
        best = std::min(best, ms);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t cameras = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    const std::size_t perCamera = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const double indexed = BestMs(cameras, perCamera, runs, [](auto& q, auto& rows) {
        return qdx::core::DrainResults(q, rows);
    });
    const double scanned = BestMs(cameras, perCamera, runs, ScanDrain);
    std::printf("drain of %zu replies for %zu serial numbers, best of %d runs:\n",
                cameras * perCamera, cameras, runs);
    std::printf("  index of serial numbers  %8.2f ms\n", indexed);
    std::printf("  scan of every row        %8.2f ms  (baseline)\n", scanned);
    std::printf("  speed-up                 %8.1fx\n", scanned / indexed);
    return 0;
}
