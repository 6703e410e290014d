// The exported frame: argument tests, return codes and the life of a context.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "context.h"
#include "net.h"
#include "qdxnet.h"
#include "seams.h"

namespace {

using ExportFn = std::function<int32_t(SearchContext*)>;

struct Export {
    const char* name;
    ExportFn call;
};

DeviceInfo g_record{};
UpgradeTarget g_target{"127.0.0.1", 0};
UpgradeTarget* g_targetItems[] = {&g_target};
UpgradeTargetList g_targets{g_targetItems, 1};

const Export kExports[] = {
    {"Cleanup", [](SearchContext* c) { return QdxDeviceCamSearchCleanup(c); }},
    {"Multicast", [](SearchContext* c) { return QdxDeviceCamSearchMulticast(c); }},
    {"BroadCast", [](SearchContext* c) { return QdxDeviceCamSearchBroadCast(c); }},
    {"TimeSynch", [](SearchContext* c) { return QdxDeviceCamSearchTimeSynch(c); }},
    {"Reboot", [](SearchContext* c) { return QdxDeviceCamSearchReboot(c, "198.18.0.1"); }},
    {"Reset", [](SearchContext* c) { return QdxDeviceCamSearchReset(c, "198.18.0.1"); }},
    {"Modify", [](SearchContext* c) { return QdxDeviceCamSearchModify(c, &g_record, nullptr); }},
    {"Upgrade",
     [](SearchContext* c) {
         return QdxDeviceCamSearchUpgrade(c, "/nonexistent.bom", &g_targets, nullptr, nullptr);
     }},
    {"CleanGradeRes", [](SearchContext* c) { return QdxDeviceCamSearchCleanGradeRes(c); }},
};

TEST(Frame, StartupWithNullOutCreatesNothing) {
    const std::size_t before = qdx::LiveContextCount();
    EXPECT_EQ(QdxDeviceCamSearchStartup(nullptr, nullptr, nullptr), QDX_ERR_NULL);
    EXPECT_EQ(qdx::LiveContextCount(), before);
}

TEST(Frame, StartupReportsAllocationFailure) {
    SearchContext* handle = reinterpret_cast<SearchContext*>(&g_record);
    qdx::seams::SetFailAllocation(true);
    EXPECT_EQ(QdxDeviceCamSearchStartup(nullptr, nullptr, &handle), QDX_ERR_NO_MEMORY);
    qdx::seams::SetFailAllocation(false);
    EXPECT_EQ(handle, reinterpret_cast<SearchContext*>(&g_record)) << "out written on failure";
}

TEST(Frame, EveryExportRefusesNullHandle) {
    for (const auto& e : kExports) {
        EXPECT_EQ(e.call(nullptr), QDX_ERR_NULL) << e.name;
    }
}

TEST(Frame, EveryExportRefusesWhatIsNotALiveHandle) {
    int notAContext = 0;
    SearchContext* bogus[] = {
        reinterpret_cast<SearchContext*>(&notAContext),        // other memory
        reinterpret_cast<SearchContext*>(std::uintptr_t{16}),  // unmapped
        reinterpret_cast<SearchContext*>(&g_record),
    };
    for (SearchContext* h : bogus) {
        for (const auto& e : kExports) {
            EXPECT_EQ(e.call(h), QDX_ERR_NOT_LIVE) << e.name;
        }
    }
}

// The requests start workers; once the handle is gone they end at their next
// loop test. Waiting for that keeps them out of the tests that follow (which
// change the time zone under them).
bool WorkersEnd(const std::weak_ptr<qdx::ContextState>& state) {
    for (int i = 0; i < 10000 && !state.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return state.expired();
}

TEST(Frame, EveryExportAcceptsALiveHandleAndRefusesItAfterCleanup) {
    SearchContext* handle = nullptr;
    ASSERT_EQ(QdxDeviceCamSearchStartup(nullptr, nullptr, &handle), QDX_OK);
    ASSERT_NE(handle, nullptr);
    const std::weak_ptr<qdx::ContextState> state = qdx::LookupContext(handle);
    // Everything but Cleanup first, then Cleanup.
    for (std::size_t i = 1; i < std::size(kExports); ++i) {
        EXPECT_EQ(kExports[i].call(handle), 0) << kExports[i].name;
    }
    EXPECT_EQ(QdxDeviceCamSearchCleanup(handle), QDX_OK);
    for (const auto& e : kExports) {
        EXPECT_EQ(e.call(handle), QDX_ERR_NOT_LIVE) << e.name << " on a stale handle";
    }
    EXPECT_TRUE(WorkersEnd(state));
}

TEST(Frame, ContextsAreIndependent) {
    SearchContext* a = nullptr;
    SearchContext* b = nullptr;
    ASSERT_EQ(QdxDeviceCamSearchStartup(nullptr, nullptr, &a), QDX_OK);
    ASSERT_EQ(QdxDeviceCamSearchStartup(nullptr, nullptr, &b), QDX_OK);
    EXPECT_NE(a, b);
    const std::weak_ptr<qdx::ContextState> state = qdx::LookupContext(b);
    EXPECT_EQ(QdxDeviceCamSearchCleanup(a), QDX_OK);
    EXPECT_EQ(QdxDeviceCamSearchMulticast(b), QDX_OK);
    EXPECT_EQ(QdxDeviceCamSearchCleanup(b), QDX_OK);
    EXPECT_TRUE(WorkersEnd(state));
}

TEST(Frame, InitialStateOfAContext) {
    int user = 0;
    auto cb = [](int32_t, void*, void*) {};
    SearchContext* handle = nullptr;
    ASSERT_EQ(QdxDeviceCamSearchStartup(cb, &user, &handle), QDX_OK);
    qdx::ContextPtr ctx = qdx::LookupContext(handle);
    ASSERT_TRUE(ctx);
    EXPECT_FALSE(ctx->stopRequested.load());
    EXPECT_EQ(ctx->eventCallback, static_cast<EventCallback>(cb));
    EXPECT_EQ(ctx->userData, &user);
    EXPECT_EQ(ctx->multicastBusy.load(), 0);
    EXPECT_EQ(ctx->modifyBusy.load(), 0);
    EXPECT_EQ(ctx->modifyAwaitingReply.load(), 1);
    EXPECT_EQ(ctx->rebootBusy.load(), 0);
    EXPECT_EQ(ctx->resetBusy.load(), 0);
    for (char c : ctx->modifyTargetIp) {
        EXPECT_EQ(c, 0);
    }
    EXPECT_EQ(QdxDeviceCamSearchCleanup(handle), QDX_OK);
}

TEST(Frame, AWorkersReferenceOutlivesCleanup) {
    SearchContext* handle = nullptr;
    ASSERT_EQ(QdxDeviceCamSearchStartup(nullptr, nullptr, &handle), QDX_OK);
    std::weak_ptr<qdx::ContextState> seen;
    {
        qdx::ContextPtr worker = qdx::LookupContext(handle);  // what a worker holds
        seen = worker;
        EXPECT_EQ(QdxDeviceCamSearchCleanup(handle), QDX_OK);
        // The handle is gone, the state is not: the worker sees the stop flag.
        EXPECT_TRUE(worker->Stopping());
        EXPECT_FALSE(seen.expired());
    }
    EXPECT_TRUE(seen.expired()) << "the state must die with its last worker";
}

TEST(CurrentTimeSeconds, IsUtcWhateverTheTimeZone) {
    const char* saved = std::getenv("TZ");
    const std::string keep = saved ? saved : "";
    for (const char* tz :
         {"UTC", "Asia/Shanghai", "America/New_York", "Europe/Berlin", "Australia/Lord_Howe"}) {
        ::setenv("TZ", tz, 1);
        ::tzset();
        // 2014-01-01 00:00:00 UTC.
        EXPECT_EQ(qdx::SecondsFromClock(1388534400), 1388534400) << tz;
        // Midsummer, with daylight saving in force in some of the zones.
        EXPECT_EQ(qdx::SecondsFromClock(1403956800), 1403956800) << tz;
    }
    if (saved) {
        ::setenv("TZ", keep.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    const std::time_t now = std::time(nullptr);
    EXPECT_LE(std::abs(qdx::CurrentTimeSeconds() - static_cast<std::int32_t>(now)), 1);
}

TEST(CurrentTimeSeconds, ClockSeam) {
    qdx::seams::SetClock([] { return std::int32_t{42}; });
    EXPECT_EQ(qdx::CurrentTimeSeconds(), 42);
    qdx::seams::SetClock(nullptr);
    EXPECT_GT(qdx::CurrentTimeSeconds(), 1388534400);
}

TEST(CopyCallerText, FitsOrStaysEmpty) {
    char buf[20];
    struct {
        const char* text;
        bool fits;
        const char* stored;
    } cases[] = {{"198.19.1.10", true, "198.19.1.10"},
                 {"", true, ""},
                 {"1234567890123456789", true, "1234567890123456789"},  // 19 + NUL
                 {"12345678901234567890", false, ""},
                 {nullptr, false, ""}};
    for (const auto& c : cases) {
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(qdx::CopyCallerText(buf, c.text), c.fits);
        EXPECT_STREQ(buf, c.stored);
    }
}

}  // namespace
