// The window's drain of a search's replies: the replies of one search are
// handed to the main window as the library's threads hand them (copy, queue,
// post), then the time its thread takes to run every posted drain and list the
// cameras is measured: 10 000 replies for 1000 serial numbers, 50 000 for
// 5000, 100 000 for 10 000 (the time per reply stays flat: the backlog costs
// what it holds). The baseline, measured in the same run, is the same count of
// plain 404-byte copies. Best of RUNS each.
//   drain_bench [RUNS]        (offscreen: QT_QPA_PLATFORM=offscreen)
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_report.h"
#include "model/result_queue.h"
#include "ui/main_dlg.h"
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

// A search's replies in the order a burst brings them: every camera once per
// request, perCamera requests.
std::vector<DeviceInfo> Replies(std::size_t cameras, std::size_t perCamera) {
    std::vector<DeviceInfo> out;
    out.reserve(cameras * perCamera);
    for (std::size_t round = 0; round < perCamera; ++round) {
        for (std::size_t c = 0; c < cameras; ++c) {
            out.push_back(Reply(c));
        }
    }
    return out;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Best(int runs, const std::function<double()>& once) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        best = std::min(best, once());
    }
    return best;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "drain_bench: %s\n", what.c_str());
    std::exit(1);
}

// The window's thread, from the first posted drain to the last: every reply
// handed off before the event loop runs, which then takes them a slice a pass.
double WindowDrainMs(const std::vector<DeviceInfo>& replies, std::size_t cameras) {
    qdx::ui::CMainDlg dlg;
    dlg.show();
    QCoreApplication::processEvents();
    for (const DeviceInfo& r : replies) {
        qdx::ui::CMainDlg::EventCallback(MSG_MC_SEARCH_REPLY, const_cast<DeviceInfo*>(&r), &dlg);
    }
    const auto t0 = Clock::now();
    do {
        QCoreApplication::sendPostedEvents();
    } while (dlg.QueuedReplies() > 0);
    const double ms = Ms(Clock::now() - t0);
    if (dlg.QueuedReplies() != 0 || dlg.Rows().size() != cameras) {
        Fail("the window listed " + std::to_string(dlg.Rows().size()) + " rows, expected " +
             std::to_string(cameras));
    }
    return ms;
}

// The rows alone, without the window: the same filter and rows the window's
// model uses.
double RowsDrainMs(const std::vector<DeviceInfo>& replies) {
    qdx::model::ResultQueue queue;
    for (const DeviceInfo& r : replies) {
        qdx::model::HandOffSearchReply(queue, &r, [] {});
    }
    qdx::core::DeviceRows rows;
    const auto t0 = Clock::now();
    qdx::model::DrainResults(queue, rows);
    return Ms(Clock::now() - t0);
}

double CopiesMs(const std::vector<DeviceInfo>& replies) {
    std::vector<DeviceInfo> to(replies.size());
    const auto t0 = Clock::now();
    for (std::size_t k = 0; k < replies.size(); ++k) {
        std::memcpy(&to[k], &replies[k], sizeof(DeviceInfo));
    }
    const double ms = Ms(Clock::now() - t0);
    // Read the copies back, so that they cannot be left out.
    unsigned sum = 0;
    for (const DeviceInfo& d : to) {
        sum += static_cast<unsigned char>(d.strSerialNo[9]);
    }
    if (sum == 0) {
        Fail("copies lost");
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    struct Case {
        std::size_t cameras;
        double goalMs;
    };
    for (const Case c : {Case{1000, 50}, Case{5000, 100}, Case{10000, 200}}) {
        const std::vector<DeviceInfo> replies = Replies(c.cameras, 10);
        const double window = Best(runs, [&] { return WindowDrainMs(replies, c.cameras); });
        const double rows = Best(runs, [&] { return RowsDrainMs(replies); });
        const double copies = Best(runs, [&] { return CopiesMs(replies); });
        qdx::bench::Figure f;
        f.name = "program drain, " + std::to_string(replies.size()) + " replies for " +
                 std::to_string(c.cameras) + " serial numbers";
        f.value = window;
        f.unit = "ms";
        f.baseline = copies;
        f.baselineUnit = "ms";
        f.baselineWhat = std::to_string(replies.size()) + " plain 404-byte copies";
        f.goal = "<= " + qdx::bench::Format(c.goalMs) + " ms";
        f.met = window <= c.goalMs;
        f.extra = {{"rows_listed", static_cast<double>(c.cameras)},
                   {"rows_alone_ms", rows},
                   {"us_per_reply", window * 1000.0 / static_cast<double>(replies.size())},
                   {"runs", runs}};
        f.note =
            "on the window's thread: every posted drain into the list and its view "
            "(offscreen); the rows alone (core, no Qt) take " +
            qdx::bench::Format(rows) + " ms";
        qdx::bench::Report(f);
    }
    return 0;
}
