// Cleanup and CleanGradeRes at random points of every operation. Each
// iteration gives the cameras a random fault mode, starts all eight operations
// on one context in a random order with random gaps, and then ends it in one
// of four ways, at a random moment (log-uniform from 10 us to 400 ms):
//   Cleanup; CleanGradeRes, then Cleanup; Cleanup from inside an event
//   callback; CleanGradeRes from inside an upgrade callback, then Cleanup.
// Whatever the moment: no event and no upgrade report after the clean-up has
// returned, no command with more than one outcome, no upgrade row with more
// than one final report, Cleanup returns in bounded time and every worker lets
// go of the context soon after. The caller's record, address texts and target
// list are freed right after each call, as the library copies them; under
// AddressSanitizer any read of them, or of a freed context, is a report.
//
// An iteration's choices come from a generator seeded with the campaign's seed
// and the iteration's number: QDX_CAMPAIGN_SEED and QDX_CAMPAIGN_ONLY run one
// again alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "campaign_support.h"
#include "upgrade_support.h"
#include "wire/device_info.h"

namespace qdx::camp {
namespace {

using std::chrono::microseconds;

constexpr std::size_t kCameras = 3;
constexpr std::uint32_t kPace = 20;
constexpr const char* kHangingIp = "127.0.2.1";

enum class Variant { kCleanup, kCleanGradeResFirst, kCleanupInEvent, kCleanGradeResInReport };
constexpr int kVariants = 4;

const char* VariantName(Variant v) {
    switch (v) {
        case Variant::kCleanup:
            return "Cleanup at a random point";
        case Variant::kCleanGradeResFirst:
            return "CleanGradeRes, then Cleanup, at random points";
        case Variant::kCleanupInEvent:
            return "Cleanup from an event callback";
        case Variant::kCleanGradeResInReport:
            return "CleanGradeRes from an upgrade callback, then Cleanup";
    }
    return "?";
}

// One modify an iteration, in either form: each started command has at most one
// outcome, and a second modify could start once the first has ended.
enum class Op { kSearch, kBroadcast, kModify, kReboot, kReset, kTimeSync, kUpgrade };
constexpr int kOps = 7;

// Everything the library reports to one iteration. Kept until the context has
// gone, so that a report after the clean-up is counted, not lost.
struct Sink {
    // Every event; in the in-callback variant its recorded hook runs after the
    // call was counted.
    EventLog events;
    std::atomic<bool> reportsClosed{false};
    std::atomic<int> late{0};  // reports
    std::mutex mu;
    std::map<std::int32_t, int> finals;  // per upgrade row
    // The in-callback variant of the reports: runs after the call was counted.
    std::function<void()> onReport;

    static void QDX_CALL Upgrade(std::int32_t value, std::int32_t row, void* user,
                                 std::int32_t code) {
        auto* s = static_cast<Sink*>(user);
        s->late += s->reportsClosed.load() ? 1 : 0;
        if (value == UPG_DONE || (value == UPG_FAILED && code != UPG_ERR_TIMEOUT)) {
            std::lock_guard lock(s->mu);
            ++s->finals[row];
        }
        if (s->onReport) {
            s->onReport();
        }
    }
    int Events(std::initializer_list<std::int32_t> codes) const {
        int n = 0;
        for (std::int32_t c : codes) {
            n += static_cast<int>(events.Count(c));
        }
        return n;
    }
};

struct Totals {
    long iterations = 0;
    long late = 0;
    long doubled = 0;
    long hung = 0;         // Cleanup took more than the bound
    long workersLeft = 0;  // the context outlived the bound after Cleanup
    std::map<std::string, long> outcomes;
    std::set<std::string> faults;
};

class CleanupCampaign {
  public:
    CleanupCampaign() : fleet_(LoopbackCameras(kCameras)), hanging_(kHangingIp) {
        package_ = dir_.Write("cleanup.bom", test::ValidPackage(20 * 1024, 3));
    }

    void Iterate(int i, Totals (&totals)[kVariants]) {
        std::mt19937 rng(TheSettings().seed * 1000003u + static_cast<std::uint32_t>(i));
        const std::size_t fault = rng() % FaultCatalogue().size();
        const auto variant = static_cast<Variant>(rng() % kVariants);
        Totals& t = totals[static_cast<int>(variant)];
        ++t.iterations;
        t.faults.insert(FaultCatalogue()[fault].name);
        fleet_.SetAllFaults(FaultCatalogue()[fault].faults);
        if (const BroadcastCameras* bc = TheBroadcastCameras()) {
            bc->SetFaults(fault);
        }
        SetPace(kPace);

        auto sink = std::make_unique<Sink>();
        SearchContext* raw = nullptr;
        ASSERT_EQ(QdxDeviceCamSearchStartup(&EventLog::Callback, &sink->events, &raw), 0);
        std::weak_ptr<ContextState> state = LookupContext(raw);
        std::atomic<SearchContext*> handle{raw};
        std::atomic<bool> cleanedUp{false};
        // Cleans up once, wherever it is called from; closes the sink when done.
        const auto cleanup = [&] {
            if (SearchContext* h = handle.exchange(nullptr)) {
                const auto began = SteadyClock::now();
                QdxDeviceCamSearchCleanup(h);
                if (SteadyClock::now() - began > 5s) {
                    ++t.hung;
                }
                sink->events.Close();
                sink->reportsClosed = true;
                cleanedUp = true;
            }
        };
        const auto cleanGradeRes = [&] {
            if (SearchContext* h = handle.load()) {
                QdxDeviceCamSearchCleanGradeRes(h);
            }
        };
        // After the k-th call, as the variant says.
        const int k = static_cast<int>(rng() % 40);
        std::atomic<int> calls{0};
        std::atomic<bool> inReportDone{false};
        if (variant == Variant::kCleanupInEvent) {
            sink->events.recorded = [&, k] {
                if (calls.fetch_add(1) == k) {
                    cleanup();
                }
            };
        } else if (variant == Variant::kCleanGradeResInReport) {
            sink->onReport = [&, k] {
                if (calls.fetch_add(1) == k) {
                    cleanGradeRes();
                    inReportDone = true;
                }
            };
        }

        std::array<Op, kOps> order{Op::kSearch, Op::kBroadcast, Op::kModify, Op::kReboot,
                                   Op::kReset,  Op::kTimeSync,  Op::kUpgrade};
        std::shuffle(order.begin(), order.end(), rng);
        const bool hangingTarget = rng() % 4 == 0;
        const bool multicastModify = rng() % 2 == 0;
        for (Op op : order) {
            Start(raw, op, *sink, hangingTarget, multicastModify);
            std::this_thread::sleep_for(RandomPause(rng, 2000.0));
        }

        if (variant == Variant::kCleanGradeResInReport && rng() % 2 == 0) {
            // Cleanup right behind the callback's CleanGradeRes, while the jobs
            // it handed over may still be stopping.
            WaitUntil([&] { return inReportDone.load(); }, 400ms);
            std::this_thread::sleep_for(RandomPause(rng, 100.0));
        } else {
            std::this_thread::sleep_for(RandomPause(rng, 400000.0));
        }
        if (variant == Variant::kCleanGradeResFirst) {
            cleanGradeRes();
            // Nothing may come from the upgrade after it has returned.
            sink->reportsClosed = true;
            std::this_thread::sleep_for(RandomPause(rng, 100000.0));
        }
        if (variant == Variant::kCleanupInEvent) {
            // If no event came by now, from here.
            WaitUntil([&] { return cleanedUp.load(); }, 200ms);
        }
        cleanup();
        // Every worker lets go of the context.
        if (!WaitUntil([&] { return state.expired(); }, 30s)) {
            ++t.workersLeft;
        }
        ResetPace();

        t.late += sink->late.load() + sink->events.Late();
        // At most one outcome per command, one final report per camera.
        const auto once = [&](std::initializer_list<std::int32_t> codes, const char* name) {
            const int n = sink->Events(codes);
            t.outcomes[name] += n;
            t.doubled += n > 1 ? n - 1 : 0;
        };
        once({MSG_MC_MODIFY_REPLY, MSG_UC_MODIFY_REPLY, EVT_MODIFY_FAILED}, "modify outcome");
        once({MSG_REBOOT_REPLY, EVT_REBOOT_FAILED}, "reboot outcome");
        once({MSG_RESET_REPLY, EVT_RESET_FAILED}, "reset outcome");
        once({EVT_TIME_SYNC_SENT, EVT_TIME_SYNC_FAILED}, "time sync outcome");
        t.outcomes["450"] += sink->Events({MSG_MC_SEARCH_REPLY});
        t.outcomes["210"] += sink->Events({MSG_BC_SEARCH_REPLY});
        {
            std::lock_guard lock(sink->mu);
            for (const auto& [row, n] : sink->finals) {
                t.outcomes["upgrade final"] += n;
                t.doubled += n > 1 ? n - 1 : 0;
            }
        }
        // The sink goes only now: nothing can reach it any more.
        sink.reset();
        if (HasFailure()) {
            std::printf("cleanup campaign: iteration %d (seed %u) failed\n", i, TheSettings().seed);
        }
    }

    static bool HasFailure() { return ::testing::Test::HasFailure(); }

  private:
    // Log-uniform from 10 us to maxMicros: as many early moments as late ones.
    static microseconds RandomPause(std::mt19937& rng, double maxMicros) {
        std::uniform_real_distribution<double> u(std::log(10.0), std::log(maxMicros));
        return microseconds(static_cast<long>(std::exp(u(rng))));
    }

    // Starts op; what the call is given is freed as soon as it returns.
    void Start(SearchContext* h, Op op, Sink& sink, bool hangingTarget, bool multicastModify) {
        switch (op) {
            case Op::kSearch:
                QdxDeviceCamSearchMulticast(h);
                break;
            case Op::kBroadcast:
                QdxDeviceCamSearchBroadCast(h);
                break;
            case Op::kModify: {
                auto record = std::make_unique<DeviceInfo>(fleet_.Record(multicastModify ? 0 : 1));
                const auto ip = std::make_unique<std::string>("127.0.1.2");
                QdxDeviceCamSearchModify(h, record.get(), multicastModify ? nullptr : ip->c_str());
                break;
            }
            case Op::kReboot: {
                const auto ip = std::make_unique<std::string>("127.0.1.1");
                QdxDeviceCamSearchReboot(h, ip->c_str());
                break;
            }
            case Op::kReset: {
                const auto ip = std::make_unique<std::string>("127.0.1.3");
                QdxDeviceCamSearchReset(h, ip->c_str());
                break;
            }
            case Op::kTimeSync:
                QdxDeviceCamSearchTimeSynch(h);
                break;
            case Op::kUpgrade: {
                std::vector<std::unique_ptr<UpgradeTarget>> targets;
                std::vector<UpgradeTarget*> items;
                const auto add = [&](const std::string& ip, std::int32_t row) {
                    auto target = std::make_unique<UpgradeTarget>();
                    std::strncpy(target->ipAddress, ip.c_str(), sizeof target->ipAddress - 1);
                    target->rowIndex = row;
                    items.push_back(target.get());
                    targets.push_back(std::move(target));
                };
                if (hangingTarget) {
                    add(kHangingIp, 9);  // its connect never completes
                }
                for (std::size_t c = 0; c < kCameras; ++c) {
                    add(fleet_.BoundIp(c), static_cast<std::int32_t>(c));
                }
                const auto list = std::make_unique<UpgradeTargetList>(
                    UpgradeTargetList{items.data(), static_cast<std::int32_t>(items.size())});
                const auto path = std::make_unique<std::string>(package_);
                QdxDeviceCamSearchUpgrade(h, path->c_str(), list.get(), &Sink::Upgrade, &sink);
                break;
            }
        }
    }

    sim::Fleet fleet_;
    test::HangingCamera hanging_;
    test::TempDir dir_;
    std::string package_;
};

TEST(Campaign, CleanupAtRandomPoints) {
    const Settings& s = TheSettings();
    CleanupCampaign campaign;
    Totals totals[kVariants];
    for (int i = 0; i < s.iterations; ++i) {
        if (s.only >= 0 && i != s.only) {
            continue;
        }
        campaign.Iterate(i, totals);
        if (CleanupCampaign::HasFailure()) {
            break;
        }
    }
    for (int v = 0; v < kVariants; ++v) {
        const Totals& t = totals[v];
        const bool ok = t.late == 0 && t.doubled == 0 && t.hung == 0 && t.workersLeft == 0;
        EXPECT_TRUE(ok) << VariantName(static_cast<Variant>(v)) << ": " << t.late << " late, "
                        << t.doubled << " doubled, " << t.hung << " hung, " << t.workersLeft
                        << " contexts outlived their workers' bound";
        AddRow({std::string("clean-up: ") + VariantName(static_cast<Variant>(v)), t.iterations,
                std::to_string(t.faults.size()) +
                    " fault modes at random; all operations at once (modify in either form)",
                "late×0 doubled×0 hung×0 workers left×0",
                "late×" + std::to_string(t.late) + " doubled×" + std::to_string(t.doubled) +
                    " hung×" + std::to_string(t.hung) + " workers left×" +
                    std::to_string(t.workersLeft) + "; before it: " + CountsText(t.outcomes),
                t.late + t.doubled, ok});
    }
}

}  // namespace
}  // namespace qdx::camp
