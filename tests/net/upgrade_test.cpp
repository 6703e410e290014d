// Firmware transfer through the exports, against the simulated cameras (and a
// camera of our own whose connects hang) on the loopback of a private namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "context.h"
#include "net.h"
#include "qdxnet.h"
#include "seams.h"
#include "sim/fleet.h"
#include "upgrade_job.h"
#include "upgrade_support.h"
#include "wire/msg_header.h"

namespace {

using namespace qdx::test;
using qdx::sim::CameraSetup;
using qdx::sim::Faults;
using qdx::sim::Fleet;
using qdx::sim::MakeCameraSetups;
using std::chrono::milliseconds;

constexpr const char* kHangIp = "127.0.2.1";

std::vector<CameraSetup> Cameras(std::size_t n, const Faults& faults = {}) {
    auto setups = MakeCameraSetups(n);
    for (auto& s : setups) {
        s.faults = faults;
    }
    return setups;
}

// Accepts and reads, never answers.
Faults Silent() {
    Faults f;
    f.silent = true;
    return f;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

class Upgrade : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QdxDeviceCamSearchStartup(nullptr, nullptr, &handle_), 0);
        qdx::seams::SetDebugSink([this](const std::string& line) {
            std::lock_guard lock(linesMu_);
            lines_.push_back(line);
        });
    }
    void TearDown() override {
        if (handle_ != nullptr) {
            EXPECT_EQ(QdxDeviceCamSearchCleanup(handle_), 0);
        }
        qdx::seams::SetDebugSink(nullptr);
        qdx::seams::SetTimeDivisor(1);
        EXPECT_EQ(recorder_.Late(), 0) << "a report came after CleanGradeRes or Cleanup returned";
        EXPECT_TRUE(recorder_.AllFromUser());
    }

    // The caller's target list of (address, row), kept by the fixture.
    void Prepare(const std::vector<std::pair<std::string, int>>& targets) {
        targets_.clear();
        targets_.reserve(targets.size());
        items_.clear();
        for (const auto& [ip, row] : targets) {
            UpgradeTarget t{};
            std::strncpy(t.ipAddress, ip.c_str(), sizeof t.ipAddress - 1);
            t.rowIndex = row;
            targets_.push_back(t);
        }
        for (auto& t : targets_) {
            items_.push_back(&t);
        }
        list_ = UpgradeTargetList{items_.data(), static_cast<std::int32_t>(items_.size())};
    }
    void Call(const std::string& path, UpgradeCallback callback = &Recorder::Callback) {
        ASSERT_EQ(QdxDeviceCamSearchUpgrade(handle_, path.c_str(), &list_, callback, &recorder_),
                  0);
    }
    void Start(const std::string& path, const std::vector<std::pair<std::string, int>>& targets) {
        Prepare(targets);
        Call(path);
    }

    std::vector<std::int32_t> JobRows() const {
        return qdx::UpgradeJobRows(*qdx::LookupContext(handle_));
    }

    std::vector<std::string> Lines() const {
        std::lock_guard lock(linesMu_);
        return lines_;
    }
    // True once the line is written: a thread may write it after another
    // thread's line or report that the test waited for.
    bool HasLine(const std::string& line) const {
        return WaitUntil([&] {
            const auto all = Lines();
            return std::find(all.begin(), all.end(), line) != all.end();
        });
    }
    std::vector<std::string> LinesStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : Lines()) {
            if (StartsWith(l, prefix)) {
                out.push_back(l);
            }
        }
        return out;
    }
    bool WaitForLines(const std::string& prefix, std::size_t n) const {
        return WaitUntil([&] { return LinesStarting(prefix).size() >= n; });
    }

    SearchContext* handle_ = nullptr;
    Recorder recorder_;
    TempDir dir_;
    std::vector<UpgradeTarget> targets_;
    std::vector<UpgradeTarget*> items_;
    UpgradeTargetList list_{};
    mutable std::mutex linesMu_;
    std::vector<std::string> lines_;
};

const std::string kSentPrefix = "文件已发送大小：";
const std::string kSenderExitPrefix = "发送线程退出：";
const std::string kSendFailedPrefix = "发送失败,发送文件结束。获取错误码：";

TEST_F(Upgrade, ProgressOfEveryPackageSize) {
    std::vector<std::int32_t> oneToHundred;
    for (int p = 1; p <= 100; ++p) {
        oneToHundred.push_back(p);
    }
    const auto without = [&](std::vector<std::int32_t> skipped) {
        std::vector<std::int32_t> out;
        for (std::int32_t p : oneToHundred) {
            if (std::find(skipped.begin(), skipped.end(), p) == skipped.end()) {
                out.push_back(p);
            }
        }
        return out;
    };
    const struct {
        std::size_t size;
        std::vector<std::int32_t> percentages;
    } kCases[] = {
        {0, {}},
        {150, {100}},
        {1025, {99, 100}},
        {2048, {50, 100}},
        // 100 chunks: the share is taken in double precision and truncated, so
        // 29 and 58 chunks give 28 and 57 again and 29 and 58 never come.
        {102400, without({29, 58})},
        // 977 chunks: the first report is 1, after the tenth; none carries 0.
        {1000000, oneToHundred},
    };
    Faults quietFlash;
    quietFlash.flashSteps = {};
    int row = 7;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.size);
        Fleet fleet(Cameras(1, quietFlash));
        const Bytes file = Noise(c.size, static_cast<std::uint32_t>(c.size));
        const std::string path = dir_.Write("p" + std::to_string(c.size) + ".bom", file);
        int completeAtLastPercent = -1;
        recorder_.SetHook([&](const Report& r) {
            if (r.row == row && r.code == 0 && r.value == 100) {
                completeAtLastPercent = static_cast<int>(fleet.Stats(0).upgrades);
            }
        });
        Start(path, {{fleet.BoundIp(0), row}});
        ASSERT_TRUE(recorder_.WaitForFinal(row));
        ASSERT_TRUE(WaitUntil([&] { return fleet.Stats(0).upgrades == 1; }));
        recorder_.SetHook(nullptr);

        EXPECT_EQ(Percentages(recorder_.Row(row)), c.percentages);
        if (!c.percentages.empty()) {
            EXPECT_EQ(completeAtLastPercent, 0) << "100 is reported before the last chunk goes";
        }
        EXPECT_EQ(fleet.Package(0), file);
        const auto got = fleet.Received(0);
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(got[0].via, qdx::sim::Via::kTcpHeader);
        const auto len = static_cast<std::uint32_t>(c.size);
        const auto h = qdx::wire::EncodeHeader(MSG_UPGRADE_START,
                                               static_cast<std::int32_t>((len + 1023) / 1024), len);
        EXPECT_EQ(got[0].bytes, Bytes(h.begin(), h.end()));
        const std::string n = std::to_string(c.size);
        EXPECT_TRUE(WaitForLines(kSenderExitPrefix, static_cast<std::size_t>(row - 6)));
        EXPECT_TRUE(HasLine(kSentPrefix + n + "    总大小=" + n +
                            "。nItem = " + std::to_string(row) + "发送完成\n"));
        ++row;
    }
    // The header of a 1025-byte package, byte for byte.
    const Bytes h1025 = {0x74, 0x6D, 0x76, 0x64, 0xB0, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0x04, 0, 0};
    const auto h = qdx::wire::EncodeHeader(MSG_UPGRADE_START, 2, 1025);
    EXPECT_EQ(Bytes(h.begin(), h.end()), h1025);
}

TEST_F(Upgrade, ThreadLinesOfADispatchedJob) {
    Fleet fleet(Cameras(1));
    const std::string path = dir_.Write("a.bom", ValidPackage(3000));
    Start(path, {{fleet.BoundIp(0), 4}});
    ASSERT_TRUE(recorder_.WaitForFinal(4));
    ASSERT_TRUE(WaitForLines(kSenderExitPrefix, 1));
    EXPECT_TRUE(HasLine("创建接收线程成功。。。nItem = 4\n"));
    EXPECT_TRUE(HasLine("服务器连接成功：" + fleet.BoundIp(0) + "..nItem=4\n"));
    // The new sender may have left before its creator wrote that it started it.
    ASSERT_TRUE(WaitForLines("创建发送线程成功:", 1));
    const auto created = LinesStarting("创建发送线程成功:");
    const auto exited = LinesStarting(kSenderExitPrefix);
    ASSERT_EQ(created.size(), 1u);
    ASSERT_EQ(exited.size(), 1u);
    int createdId = 0;
    int exitedId = 0;
    ASSERT_EQ(std::sscanf(created[0].c_str(), "创建发送线程成功:%d", &createdId), 1);
    ASSERT_EQ(std::sscanf(exited[0].c_str(), "发送线程退出：%d", &exitedId), 1);
    EXPECT_EQ(created[0], "创建发送线程成功:" + std::to_string(createdId) + "。。。nItem = 4\n");
    EXPECT_EQ(createdId, exitedId) << "both lines name the sender thread";
    EXPECT_GT(createdId, 0);
}

TEST_F(Upgrade, ConnectFailuresReportOnceAndKeepTheirJobs) {
    Faults refuse;
    refuse.refuseTcp = true;
    Fleet fleet(Cameras(1, refuse));
    // A text that is no address must not turn into 0.0.0.0, i.e. this host.
    qdx::Socket localhost(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in here{};
    ASSERT_TRUE(qdx::MakeAddress("127.0.0.1", PORT_UPGRADE, &here));
    ASSERT_EQ(::bind(localhost.Get(), reinterpret_cast<sockaddr*>(&here), sizeof here), 0);
    ASSERT_EQ(::listen(localhost.Get(), 8), 0);

    const std::string path = dir_.Write("a.bom", ValidPackage(500));
    Prepare({{fleet.BoundIp(0), 3}, {"not an address", 4}, {"", 5}});
    // An address text that fills all 20 bytes, without its NUL.
    std::memset(targets_[2].ipAddress, '1', sizeof targets_[2].ipAddress);
    Call(path);
    ASSERT_TRUE(WaitUntil([&] { return JobRows().size() == 3; }));

    for (int row : {3, 4, 5}) {
        EXPECT_EQ(recorder_.Row(row), std::vector<Report>{R(UPG_FAILED, row, UPG_ERR_CONNECT)})
            << row;
    }
    EXPECT_EQ(::accept(localhost.Get(), nullptr, nullptr), -1) << "nothing connected here";
    EXPECT_TRUE(Lines().empty()) << "a failed connect writes no line";
    EXPECT_EQ(JobRows(), (std::vector<std::int32_t>{3, 4, 5}));
    EXPECT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    EXPECT_TRUE(JobRows().empty());
    EXPECT_EQ(recorder_.All().size(), 3u);
}

// The package is read at the call: whatever becomes of the file afterwards, a
// camera whose connect completes only then still gets the bytes of the call.
TEST_F(Upgrade, EveryCameraGetsTheBytesOfTheCall) {
    const Bytes good = ValidPackage(30000, 21);
    Bytes bad = good;
    bad[20000] ^= 0xFF;  // the CRC no longer matches
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"replaced",
         [&](const std::string& p) {
             const std::string other = dir_.Write("other.bom", bad);
             ASSERT_EQ(std::rename(other.c_str(), p.c_str()), 0);
         }},
        {"rewritten in place",
         [&](const std::string& p) {
             std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(20000);
             f.put(static_cast<char>(bad[20000]));
         }},
        {"truncated", [&](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 700), 0); }},
        {"deleted", [&](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }},
    };
    int first = 0;  // rows of their own for each case
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CameraSetup> setups = Cameras(2);
        setups[1].faults.dropSyn = true;  // connected only once the file has changed
        Fleet fleet(setups);
        const std::string path = dir_.Write("a.bom", good);
        Start(path, {{fleet.BoundIp(0), first}, {fleet.BoundIp(1), first + 1}});
        ASSERT_TRUE(recorder_.WaitForFinal(first));
        ASSERT_TRUE(WaitUntil([] { return ConnectsUnderWay() == 1; }));
        c.change(path);
        fleet.SetFaults(1, Faults{});
        ASSERT_TRUE(recorder_.WaitForFinal(first + 1));
        for (int k : {0, 1}) {
            EXPECT_EQ(fleet.Package(static_cast<std::size_t>(k)), good) << k;
            EXPECT_EQ(recorder_.Row(first + k).back(), R(UPG_DONE, first + k, UPG_STATUS_OK)) << k;
        }
        ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
        first += 2;
    }
}

// A file that cannot be read at the call: every camera gets the open-failure
// line and not a byte, even if the file appears before its connect is over.
TEST_F(Upgrade, APackageMissingAtTheCallIsSentToNoCamera) {
    std::vector<CameraSetup> setups = Cameras(2, Silent());
    setups[1].faults.dropSyn = true;
    Fleet fleet(setups);
    const std::string path = dir_.Path("later.bom");
    Start(path, {{fleet.BoundIp(0), 0}, {fleet.BoundIp(1), 1}});
    ASSERT_TRUE(WaitUntil([] { return ConnectsUnderWay() == 1; }));
    dir_.Write("later.bom", ValidPackage(3000));
    fleet.SetFaults(1, Silent());
    ASSERT_TRUE(WaitForLines("打开升级文件失败", 2));
    EXPECT_TRUE(HasLine("打开升级文件失败。。。nItem = 1。错误码：2\n"));
    EXPECT_TRUE(fleet.WaitFor([&] { return fleet.Stats(1).connections == 1; }));
    for (std::size_t i = 0; i < 2; ++i) {
        for (const auto& r : fleet.Received(i)) {
            EXPECT_NE(r.via, qdx::sim::Via::kTcpHeader) << "nothing was sent to camera " << i;
        }
    }
}

// Two cameras whose SYNs are dropped come first; the eight behind them are
// connected and upgraded while those two still wait for their connects.
TEST_F(Upgrade, NoCameraWaitsForAnUnreachableOne) {
    std::vector<CameraSetup> setups = Cameras(10);
    setups[0].faults.dropSyn = true;
    setups[1].faults.dropSyn = true;
    Fleet fleet(setups);
    const Bytes file = ValidPackage(50000, 4);
    const std::string path = dir_.Write("a.bom", file);
    std::vector<std::pair<std::string, int>> targets;
    for (int i = 0; i < 10; ++i) {
        targets.emplace_back(fleet.BoundIp(static_cast<std::size_t>(i)), i);
    }
    Start(path, targets);
    for (int row = 2; row < 10; ++row) {
        ASSERT_TRUE(recorder_.WaitForFinal(row)) << row;
        EXPECT_EQ(recorder_.Row(row).back(), R(UPG_DONE, row, UPG_STATUS_OK)) << row;
        EXPECT_EQ(fleet.Package(static_cast<std::size_t>(row)), file) << row;
    }
    EXPECT_EQ(ConnectsUnderWay(), 2) << "the first two still connecting";
    EXPECT_TRUE(recorder_.Row(0).empty());
    EXPECT_TRUE(recorder_.Row(1).empty());
    ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    recorder_.Close();
    EXPECT_EQ(ConnectsUnderWay(), 0);
}

// Each connect has 20 s of its own (here a hundredth of it), then reports -10
// once; the others are not touched by it.
TEST_F(Upgrade, EachConnectHasATimeOfItsOwn) {
    qdx::seams::SetTimeDivisor(100);
    std::vector<CameraSetup> setups = Cameras(4);
    setups[0].faults.dropSyn = true;
    setups[2].faults.dropSyn = true;
    Fleet fleet(setups);
    const std::string path = dir_.Write("a.bom", ValidPackage(3000));
    Start(path, {{fleet.BoundIp(0), 0},
                 {fleet.BoundIp(1), 1},
                 {fleet.BoundIp(2), 2},
                 {fleet.BoundIp(3), 3}});
    for (int row = 0; row < 4; ++row) {
        ASSERT_TRUE(recorder_.WaitForFinal(row)) << row;
    }
    for (int row : {0, 2}) {
        EXPECT_EQ(recorder_.Row(row), std::vector<Report>{R(UPG_FAILED, row, UPG_ERR_CONNECT)});
    }
    for (int row : {1, 3}) {
        EXPECT_EQ(recorder_.Row(row).back(), R(UPG_DONE, row, UPG_STATUS_OK));
    }
    EXPECT_EQ(ConnectsUnderWay(), 0);
    EXPECT_TRUE(WaitUntil([&] { return JobRows() == std::vector<std::int32_t>{0, 1, 2, 3}; }));
}

// More unreachable targets than a fixed bound of 128 connects would hold, all
// ahead of one reachable camera: every connect is under way at once, so the
// reachable camera is upgraded while all the others still wait for theirs.
constexpr int kManyUnreachable = 200;

std::vector<std::pair<std::string, int>> UnreachableThen(const std::string& reachable) {
    std::vector<std::pair<std::string, int>> targets;
    for (int row = 0; row < kManyUnreachable; ++row) {
        targets.emplace_back(kHangIp, row);
    }
    targets.emplace_back(reachable, kManyUnreachable);
    return targets;
}

// The reports of a list made by UnreachableThen: each unreachable row its one
// connect failure, and the camera after them upgraded.
void ExpectEachUnreachableFailedThenDone(const Recorder& recorder) {
    for (int row = 0; row < kManyUnreachable; ++row) {
        EXPECT_EQ(recorder.Row(row), std::vector<Report>{R(UPG_FAILED, row, UPG_ERR_CONNECT)})
            << row;
    }
    EXPECT_EQ(recorder.Row(kManyUnreachable).back(), R(UPG_DONE, kManyUnreachable, UPG_STATUS_OK));
}

TEST_F(Upgrade, AReachableCameraBehindManyUnreachableOnesIsNotHeldUp) {
    HangingCamera hanging(kHangIp);
    Fleet fleet(Cameras(1));
    const std::string path = dir_.Write("a.bom", ValidPackage(3000));
    Start(path, UnreachableThen(fleet.BoundIp(0)));
    ASSERT_TRUE(recorder_.WaitForFinal(kManyUnreachable));
    EXPECT_EQ(recorder_.Row(kManyUnreachable).back(), R(UPG_DONE, kManyUnreachable, UPG_STATUS_OK));
    EXPECT_EQ(ConnectsUnderWay(), kManyUnreachable) << "every connect under way at once";
    for (int row = 0; row < kManyUnreachable; ++row) {
        EXPECT_TRUE(recorder_.Row(row).empty()) << row;
    }
    ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    recorder_.Close();
    EXPECT_EQ(ConnectsUnderWay(), 0);
}

// Each of them gets its own -10 once its own time is over (here a hundredth of
// the 20 s), and keeps its job, in the order of the list.
TEST_F(Upgrade, EveryOneOfManyUnreachableCamerasReportsItsConnectFailure) {
    qdx::seams::SetTimeDivisor(100);
    HangingCamera hanging(kHangIp);
    Fleet fleet(Cameras(1));
    const std::string path = dir_.Write("a.bom", ValidPackage(3000));
    Start(path, UnreachableThen(fleet.BoundIp(0)));
    for (int row = 0; row <= kManyUnreachable; ++row) {
        ASSERT_TRUE(recorder_.WaitForFinal(row)) << row;
    }
    ExpectEachUnreachableFailedThenDone(recorder_);
    std::vector<std::int32_t> rows(kManyUnreachable + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<std::int32_t>(i);
    }
    EXPECT_TRUE(WaitUntil([&] { return JobRows() == rows; }));
}

// Leaves the process about room more descriptors than it holds, with many held
// already (so that the library's own bound, a share of the limit, is not what
// stops it), until it goes out of scope.
class DescriptorSqueeze {
  public:
    explicit DescriptorSqueeze(int room) {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        for (int k = 0; k < 400; ++k) {
            held_.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        const int highest = *std::max_element(held_.begin(), held_.end());
        rlimit squeezed = saved_;
        squeezed.rlim_cur = static_cast<rlim_t>(highest + 1 + room);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &squeezed), 0);
    }
    ~DescriptorSqueeze() {
        ::setrlimit(RLIMIT_NOFILE, &saved_);
        for (int fd : held_) {
            ::close(fd);
        }
    }
    DescriptorSqueeze(const DescriptorSqueeze&) = delete;
    DescriptorSqueeze& operator=(const DescriptorSqueeze&) = delete;

  private:
    rlimit saved_{};
    std::vector<int> held_;
};

// Out of descriptors part way through the list: the targets that found no room
// for a socket wait for a connect under way to end and are connected then. None
// is dropped without its report, and the reachable camera at the end is reached.
TEST_F(Upgrade, TargetsBeyondTheDescriptorLimitWaitForRoom) {
    qdx::seams::SetTimeDivisor(100);
    HangingCamera hanging(kHangIp);
    Fleet fleet(Cameras(1));
    const Bytes file = ValidPackage(3000);
    const std::string path = dir_.Write("a.bom", file);
    {
        DescriptorSqueeze squeeze(40);
        Start(path, UnreachableThen(fleet.BoundIp(0)));
        for (int row = 0; row <= kManyUnreachable; ++row) {
            ASSERT_TRUE(recorder_.WaitForFinal(row)) << row;
        }
    }
    ExpectEachUnreachableFailedThenDone(recorder_);
    EXPECT_EQ(fleet.Package(0), file);
}

TEST_F(Upgrade, WhatTheCameraAnswers) {
    Faults normal;
    Faults split;  // every reply header in pieces of 5 bytes
    split.splitHeaderBytes = 5;
    split.splitPauseMs = 2;
    Faults refusing;
    refusing.upgradeStatus = 5;
    refusing.flashSteps = {};
    Faults wrongMagic;  // "dvmt": the receiver leaves without a report
    wrongMagic.wrongMagic = true;
    const std::vector<Report> flashAndDone = {R(10, 1, 0), R(60, 1, 0), R(100, 1, 0),
                                              R(UPG_DONE, 1, UPG_STATUS_OK)};
    const struct {
        const char* name;
        Faults faults;
        std::vector<Report> afterPercentages;
        std::vector<std::string> lines;
    } kCases[] = {
        {"flash steps then success",
         normal,
         flashAndDone,
         {"nItem = 1 :Flash回调进度:10\n", "nItem = 1 :Flash回调进度:60\n",
          "nItem = 1 :Flash回调进度:100\n", "nItem = 1 :升级成功13\n"}},
        {"headers split in pieces",
         split,
         flashAndDone,
         {"nItem = 1 :Flash回调进度:10\n", "nItem = 1 :Flash回调进度:60\n",
          "nItem = 1 :Flash回调进度:100\n", "nItem = 1 :升级成功13\n"}},
        {"status 5", refusing, {R(UPG_FAILED, 1, 5)}, {"nItem = 1 :升级失败:5\n"}},
        {"wrong magic", wrongMagic, {}, {}},
    };
    const Bytes file = ValidPackage(5000);
    const std::string path = dir_.Write("a.bom", file);
    // 5000 bytes in chunks of 1024.
    const std::vector<Report> percentages = {R(20, 1, 0), R(40, 1, 0), R(61, 1, 0), R(81, 1, 0),
                                             R(100, 1, 0)};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Fleet fleet(Cameras(1, c.faults));
        {
            std::lock_guard lock(linesMu_);
            lines_.clear();
        }
        const std::size_t before = recorder_.All().size();
        Start(path, {{fleet.BoundIp(0), 1}});
        ASSERT_TRUE(WaitUntil([&] { return fleet.Stats(0).replies > 0; }));
        // Whatever the camera said, the library ends the connection itself.
        ASSERT_TRUE(WaitUntil([] { return OpenUpgradeConnections() == 0; }));
        ASSERT_TRUE(WaitForLines(kSenderExitPrefix, 1));
        const auto all = recorder_.All();
        std::vector<Report> mine(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        std::vector<Report> expected = percentages;
        expected.insert(expected.end(), c.afterPercentages.begin(), c.afterPercentages.end());
        EXPECT_EQ(mine, expected);
        EXPECT_EQ(fleet.Package(0), file);
        EXPECT_EQ(LinesStarting("nItem = 1 :"), c.lines);
        ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    }
}

TEST_F(Upgrade, CameraClosingMidTransfer) {
    Faults closing;
    closing.closeAfterBytes = 100000;
    Fleet fleet(Cameras(1, closing));
    const std::string path = dir_.Write("big.bom", Noise(1000000, 5));
    Start(path, {{fleet.BoundIp(0), 2}});
    ASSERT_TRUE(recorder_.WaitForFinal(2));
    ASSERT_TRUE(WaitForLines(kSenderExitPrefix, 1));
    std::vector<Report> finals;
    for (const Report& r : recorder_.Row(2)) {
        if (r.code != 0) {
            finals.push_back(r);
        }
    }
    EXPECT_EQ(finals, std::vector<Report>{R(UPG_FAILED, 2, UPG_ERR_CLOSED)});
    // The sender's three lines, in this order, are its last.
    std::vector<std::string> sender;
    for (const auto& l : Lines()) {
        if (StartsWith(l, kSendFailedPrefix) || StartsWith(l, kSentPrefix) ||
            StartsWith(l, kSenderExitPrefix)) {
            sender.push_back(l);
        }
    }
    ASSERT_EQ(sender.size(), 3u);
    int err = 0;
    ASSERT_EQ(std::sscanf(sender[0].c_str(), "发送失败,发送文件结束。获取错误码：%d", &err), 1);
    EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
    EXPECT_TRUE(StartsWith(sender[1], kSentPrefix));
    EXPECT_TRUE(sender[1].find("    总大小=1000000。nItem = 2发送完成\n") != std::string::npos)
        << sender[1];
    EXPECT_TRUE(StartsWith(sender[2], kSenderExitPrefix));
    EXPECT_TRUE(WaitUntil([] { return OpenUpgradeConnections() == 0; }));
}

// However the camera ends the connection, with unread data (a reset) or after
// it has read everything (an orderly close), the row hears it once.
TEST_F(Upgrade, EveryWayOfClosingIsReportedOnce) {
    const struct {
        const char* name;
        std::size_t size;
        long closeAfter;
    } kCases[] = {
        {"mid-transfer", 1000000, 100000},
        {"right after the header", 3000, 0},
    };
    int row = 1;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Faults closing;
        closing.closeAfterBytes = c.closeAfter;
        Fleet fleet(Cameras(1, closing));
        const std::string path = dir_.Write("c" + std::to_string(row) + ".bom", Noise(c.size, 9));
        Start(path, {{fleet.BoundIp(0), row}});
        ASSERT_TRUE(recorder_.WaitForFinal(row));
        ASSERT_TRUE(WaitForLines(kSenderExitPrefix, static_cast<std::size_t>(row)));
        ASSERT_TRUE(WaitUntil([] { return OpenUpgradeConnections() == 0; }));
        std::vector<Report> finals;
        for (const Report& r : recorder_.Row(row)) {
            if (r.code != 0) {
                finals.push_back(r);
            }
        }
        EXPECT_EQ(finals, std::vector<Report>{R(UPG_FAILED, row, UPG_ERR_CLOSED)});
        ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
        ++row;
    }
}

// A camera that reads the whole package and then closes without a word: an
// orderly close with nothing left unread, which the receiver reads as the end
// of the stream. A scripted camera, since the simulated ones always answer a
// package they have read.
TEST_F(Upgrade, ACameraThatClosesAfterReadingEverythingIsReportedOnce) {
    qdx::Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at{};
    ASSERT_TRUE(qdx::MakeAddress("127.0.3.1", PORT_UPGRADE, &at));
    const int one = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener.Get(), 1), 0);
    constexpr std::size_t kSize = 3000;
    std::atomic<std::size_t> read{0};
    std::thread camera([&] {
        pollfd ready{listener.Get(), POLLIN, 0};
        if (::poll(&ready, 1, 20000) != 1) {
            return;
        }
        qdx::Socket conn(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::uint8_t buf[4096];
        while (read.load() < 16 + kSize) {
            const ssize_t n = ::recv(conn.Get(), buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            read += static_cast<std::size_t>(n);
        }
        // Closed here, with nothing unread: a FIN, not a reset.
    });
    const std::string path = dir_.Write("all.bom", Noise(kSize, 4));
    Start(path, {{"127.0.3.1", 6}});
    EXPECT_TRUE(recorder_.WaitForFinal(6));
    camera.join();
    EXPECT_EQ(read.load(), 16 + kSize);
    std::vector<Report> finals;
    for (const Report& r : recorder_.Row(6)) {
        if (r.code != 0) {
            finals.push_back(r);
        }
    }
    EXPECT_EQ(finals, std::vector<Report>{R(UPG_FAILED, 6, UPG_ERR_CLOSED)});
}

// A package that grows while it is sent: the camera gets the length that the
// header announced and no more, and the percentages end at 100.
TEST_F(Upgrade, APackageGrowingDuringTheTransferIsSentAsAnnounced) {
    Faults quietFlash;
    quietFlash.flashSteps = {};
    Fleet fleet(Cameras(1, quietFlash));
    const Bytes file = Noise(10000, 3);  // 9 chunks of 1024 and one of 784
    const std::string path = dir_.Write("grows.bom", file);
    std::atomic<bool> grown{false};
    // Runs on the sender, after its first chunk was read and before it is sent.
    recorder_.SetHook([&](const Report& r) {
        if (r.code == 0 && !grown.exchange(true)) {
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string(5000, 'x');
        }
    });
    Start(path, {{fleet.BoundIp(0), 3}});
    ASSERT_TRUE(recorder_.WaitForFinal(3));
    ASSERT_TRUE(WaitForLines(kSenderExitPrefix, 1));
    recorder_.SetHook(nullptr);
    EXPECT_TRUE(grown.load());
    EXPECT_EQ(Percentages(recorder_.Row(3)),
              (std::vector<std::int32_t>{10, 20, 30, 40, 51, 61, 71, 81, 92, 100}));
    EXPECT_EQ(fleet.Package(0), file);
    EXPECT_TRUE(HasLine(kSentPrefix + "10000    总大小=10000。nItem = 3发送完成\n"));
}

TEST_F(Upgrade, SilenceIsReportedAfterEverySixtySeconds) {
    // 60000 ms of silence last 60 ms here.
    qdx::seams::SetTimeDivisor(1000);
    const auto minute = milliseconds(60);
    Fleet fleet(Cameras(1, Silent()));
    const std::string path = dir_.Write("a.bom", ValidPackage(3000));
    const auto t0 = SteadyClock::now();
    Start(path, {{fleet.BoundIp(0), 6}});
    ASSERT_TRUE(recorder_.WaitFor([](const std::vector<Report>& rs) {
        return std::count_if(rs.begin(), rs.end(), [](const Report& r) { return r.code == -9; }) >=
               3;
    }));
    std::vector<Report> timeouts;
    for (const Report& r : recorder_.Row(6)) {
        if (r.code != 0) {
            timeouts.push_back(r);
        }
    }
    ASSERT_GE(timeouts.size(), 3u);
    for (std::size_t k = 0; k < timeouts.size(); ++k) {
        EXPECT_EQ(timeouts[k], R(UPG_FAILED, 6, UPG_ERR_TIMEOUT));
        // Each report only after a further full minute without an event.
        EXPECT_GE(timeouts[k].at - t0, minute * static_cast<int>(k + 1)) << k;
    }
    // So 150 s of silence give two reports, and the receiver still waits.
    const auto by150 = std::count_if(timeouts.begin(), timeouts.end(),
                                     [&](const Report& r) { return r.at - t0 <= minute * 5 / 2; });
    EXPECT_LE(by150, 2);
    EXPECT_EQ(OpenUpgradeConnections(), 1);
    EXPECT_EQ(fleet.Package(0).size(), 3000u);
    ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    recorder_.Close();
    EXPECT_EQ(OpenUpgradeConnections(), 0);
}

TEST_F(Upgrade, AStalledCameraGetsTimeoutsAndCleanGradeResFreesItsSender) {
    qdx::seams::SetTimeDivisor(1000);
    Faults stalled;  // accepts, never reads: the library's send buffer fills
    stalled.stopReadingTcp = true;
    Fleet fleet(Cameras(1, stalled));
    const std::string path = dir_.Write("big.bom", Noise(4000000, 2));
    Start(path, {{fleet.BoundIp(0), 0}});
    // Sends raise no event on the receiver: the silence is reported while the
    // transfer is still under way.
    ASSERT_TRUE(recorder_.WaitFor([](const std::vector<Report>& rs) {
        return std::count(rs.begin(), rs.end(), R(UPG_FAILED, 0, UPG_ERR_TIMEOUT)) >= 2;
    }));
    EXPECT_TRUE(LinesStarting(kSenderExitPrefix).empty()) << "the sender still waits for room";
    ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    recorder_.Close();
    // The receiver's shutdown woke the sender: it failed its send and left.
    EXPECT_EQ(LinesStarting(kSendFailedPrefix).size(), 1u);
    EXPECT_EQ(LinesStarting(kSenderExitPrefix).size(), 1u);
    EXPECT_TRUE(JobRows().empty());
}

TEST_F(Upgrade, PackageThatCannotBeOpened) {
    Fleet fleet(Cameras(1));
    Start(dir_.Path("missing.bom"), {{fleet.BoundIp(0), 9}});
    ASSERT_TRUE(WaitForLines("打开升级文件失败", 1));
    EXPECT_TRUE(HasLine("打开升级文件失败。。。nItem = 9。错误码：2\n"));
    // No report; the receiver goes on waiting on its open connection.
    EXPECT_TRUE(recorder_.All().empty());
    EXPECT_EQ(OpenUpgradeConnections(), 1);
    EXPECT_TRUE(LinesStarting(kSenderExitPrefix).empty());
    ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    EXPECT_EQ(OpenUpgradeConnections(), 0);
    EXPECT_TRUE(recorder_.All().empty());

    // Only a regular file is sent: a named pipe would hold the sender, and so
    // CleanGradeRes, for as long as no one writes to it.
    const std::string fifo = dir_.Path("pipe.bom");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Start(fifo, {{fleet.BoundIp(0), 8}});
    ASSERT_TRUE(WaitForLines("打开升级文件失败。。。nItem = 8", 1));
    EXPECT_TRUE(
        HasLine("打开升级文件失败。。。nItem = 8。错误码：" + std::to_string(EINVAL) + "\n"));
    ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
}

TEST_F(Upgrade, CleanGradeResWhileReceiversWait) {
    Fleet fleet(Cameras(5, Silent()));
    const Bytes file = ValidPackage(20000);
    const std::string path = dir_.Write("a.bom", file);
    std::vector<std::pair<std::string, int>> targets;
    for (int i = 0; i < 5; ++i) {
        targets.emplace_back(fleet.BoundIp(static_cast<std::size_t>(i)), i);
    }
    Start(path, targets);
    ASSERT_TRUE(WaitForLines(kSenderExitPrefix, 5));
    ASSERT_TRUE(fleet.WaitFor([&] {
        for (std::size_t i = 0; i < 5; ++i) {
            if (fleet.Package(i) != file) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_EQ(OpenUpgradeConnections(), 5);
    // The dispatcher lists a job once its start has returned, which may be after
    // the job's transfer and reports.
    EXPECT_TRUE(WaitUntil([&] { return JobRows().size() == 5; }));
    EXPECT_EQ(JobRows(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    recorder_.Close();
    EXPECT_TRUE(JobRows().empty());
    EXPECT_EQ(OpenUpgradeConnections(), 0);
    for (const Report& r : recorder_.All()) {
        EXPECT_EQ(r.code, 0) << "the receivers end through their stop event, with no report";
    }
    EXPECT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0) << "a second call does nothing";
    EXPECT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
}

TEST_F(Upgrade, CleanGradeResCallsOffTheConnectsUnderWay) {
    Fleet fleet(Cameras(2, Silent()));
    HangingCamera hanging(kHangIp);
    const std::string path = dir_.Write("a.bom", ValidPackage(2000));
    Start(path, {{fleet.BoundIp(0), 0}, {kHangIp, 1}, {fleet.BoundIp(1), 2}});
    // The camera behind the hanging one does not wait for it.
    ASSERT_TRUE(WaitUntil([&] {
        return fleet.Stats(0).upgrades == 1 && fleet.Stats(1).upgrades == 1 &&
               ConnectsUnderWay() == 1;
    }));
    EXPECT_EQ(JobRows(), (std::vector<std::int32_t>{0, 2}))
        << "the context holds the jobs whose connect is over, in list order";
    ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    recorder_.Close();
    EXPECT_EQ(ConnectsUnderWay(), 0) << "the connect was called off";
    EXPECT_TRUE(JobRows().empty());
    EXPECT_TRUE(recorder_.Row(1).empty()) << "a called-off connect reports nothing";
}

TEST_F(Upgrade, ASecondRequestDoesNotWaitForAHangingConnect) {
    Fleet fleet(Cameras(1));
    HangingCamera hanging(kHangIp);
    const std::string path = dir_.Write("a.bom", ValidPackage(2000));
    Start(path, {{kHangIp, 0}});
    ASSERT_TRUE(WaitUntil([] { return ConnectsUnderWay() == 1; }));
    UpgradeTarget second{};
    std::strncpy(second.ipAddress, fleet.BoundIp(0).c_str(), sizeof second.ipAddress - 1);
    second.rowIndex = 1;
    UpgradeTarget* items[] = {&second};
    UpgradeTargetList list{items, 1};
    ASSERT_EQ(
        QdxDeviceCamSearchUpgrade(handle_, path.c_str(), &list, &Recorder::Callback, &recorder_),
        0);
    // Taken in by the dispatcher that still waits for the first camera.
    ASSERT_TRUE(recorder_.WaitForFinal(1));
    EXPECT_EQ(recorder_.Row(1).back(), R(UPG_DONE, 1, UPG_STATUS_OK));
    EXPECT_EQ(ConnectsUnderWay(), 1);
    EXPECT_TRUE(recorder_.Row(0).empty());
    // Room in the queue: the first camera's next SYN gets through.
    hanging.Release();
    ASSERT_TRUE(WaitUntil([&] { return JobRows().size() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(JobRows(), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(Upgrade, NullEntriesAreSkippedAndTheRequestIsCopiedAtTheCall) {
    Fleet fleet(Cameras(2));
    const Bytes file = ValidPackage(40000, 8);
    const std::string path = dir_.Write("a.bom", file);
    UpgradeTarget a{};
    UpgradeTarget b{};
    std::strncpy(a.ipAddress, fleet.BoundIp(0).c_str(), sizeof a.ipAddress - 1);
    std::strncpy(b.ipAddress, fleet.BoundIp(1).c_str(), sizeof b.ipAddress - 1);
    a.rowIndex = 10;
    b.rowIndex = 11;
    UpgradeTarget* items[] = {nullptr, &a, nullptr, &b, nullptr};
    UpgradeTargetList list{items, 5};
    char pathBuffer[260] = {};
    std::strncpy(pathBuffer, path.c_str(), sizeof pathBuffer - 1);
    ASSERT_EQ(
        QdxDeviceCamSearchUpgrade(handle_, pathBuffer, &list, &Recorder::Callback, &recorder_), 0);
    // The caller may change or free all of it at once.
    std::strcpy(a.ipAddress, "127.0.9.9");
    b.rowIndex = 99;
    items[1] = nullptr;
    list.count = 0;
    std::strcpy(pathBuffer, "/nonexistent");

    ASSERT_TRUE(recorder_.WaitForFinal(10));
    ASSERT_TRUE(recorder_.WaitForFinal(11));
    EXPECT_EQ(recorder_.Row(10).back(), R(UPG_DONE, 10, UPG_STATUS_OK));
    EXPECT_EQ(recorder_.Row(11).back(), R(UPG_DONE, 11, UPG_STATUS_OK));
    EXPECT_TRUE(recorder_.Row(99).empty());
    // The dispatcher lists a job once its start has returned, which may be after
    // the job's transfer and reports.
    EXPECT_TRUE(WaitUntil([&] { return JobRows().size() == 2; }));
    EXPECT_EQ(JobRows(), (std::vector<std::int32_t>{10, 11}));
    EXPECT_EQ(fleet.Package(0), file);
    EXPECT_EQ(fleet.Package(1), file);

    // A null list, a null path and a null callback are taken without harm.
    ASSERT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
    EXPECT_EQ(QdxDeviceCamSearchUpgrade(handle_, nullptr, nullptr, nullptr, nullptr), 0);
    UpgradeTargetList noItems{nullptr, 3};
    EXPECT_EQ(QdxDeviceCamSearchUpgrade(handle_, nullptr, &noItems, nullptr, nullptr), 0);
    list = UpgradeTargetList{items, 5};
    items[1] = &a;
    std::strcpy(a.ipAddress, fleet.BoundIp(0).c_str());
    EXPECT_EQ(QdxDeviceCamSearchUpgrade(handle_, path.c_str(), &list, nullptr, nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return fleet.Stats(0).upgrades == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return JobRows().size() == 2; }));
}

TEST_F(Upgrade, CleanupStopsWhatTheCallerLeft) {
    Fleet fleet(Cameras(3, Silent()));
    HangingCamera hanging(kHangIp);
    const std::string path = dir_.Write("a.bom", ValidPackage(20000));
    Start(path,
          {{fleet.BoundIp(0), 0}, {fleet.BoundIp(1), 1}, {kHangIp, 2}, {fleet.BoundIp(2), 3}});
    ASSERT_TRUE(WaitUntil([&] {
        return fleet.Stats(0).upgrades == 1 && fleet.Stats(1).upgrades == 1 &&
               fleet.Stats(2).upgrades == 1 && ConnectsUnderWay() == 1;
    }));
    ASSERT_EQ(QdxDeviceCamSearchCleanup(handle_), 0);
    handle_ = nullptr;
    recorder_.Close();
    EXPECT_EQ(ConnectsUnderWay(), 0);
    EXPECT_EQ(OpenUpgradeConnections(), 1) << "only the hanging camera's own filler";
    EXPECT_EQ(fleet.Stats(2).upgrades, 1u) << "not held up by the hanging camera";
}

TEST_F(Upgrade, FiftyCamerasAtOnce) {
    constexpr std::size_t kCameras = 50;
    constexpr std::size_t kSize = 1000000;
    qdx::sim::FleetOptions options;
    options.threads = 4;
    Fleet fleet(Cameras(kCameras), options);
    const Bytes file = ValidPackage(kSize, 50);
    const std::string path = dir_.Write("a.bom", file);
    std::vector<std::pair<std::string, int>> targets;
    for (std::size_t i = 0; i < kCameras; ++i) {
        targets.emplace_back(fleet.BoundIp(i), static_cast<int>(i));
    }
    const auto t0 = SteadyClock::now();
    Start(path, targets);
    ASSERT_TRUE(recorder_.WaitFor(
        [](const std::vector<Report>& rs) {
            return std::count_if(rs.begin(), rs.end(), [](const Report& r) {
                       return r.value == UPG_DONE;
                   }) == static_cast<long>(kCameras);
        },
        std::chrono::seconds(120)));
    SteadyClock::time_point last = t0;
    for (const Report& r : recorder_.All()) {
        if (r.value == UPG_DONE) {
            last = std::max(last, r.at);
        }
    }
    for (std::size_t i = 0; i < kCameras; ++i) {
        EXPECT_EQ(fleet.Package(i), file) << "camera " << i;
        EXPECT_EQ(recorder_.Row(static_cast<int>(i)).back(),
                  R(UPG_DONE, static_cast<int>(i), UPG_STATUS_OK));
    }
    const double seconds = std::chrono::duration<double>(last - t0).count();
    const double mib = static_cast<double>(kCameras * kSize) / (1024.0 * 1024.0);
    std::printf("aggregate throughput of %zu parallel transfers: %.1f MiB/s (%.1f MiB in %.3f s)\n",
                kCameras, mib / seconds, mib, seconds);
    RecordProperty("aggregate_mib_per_s", std::to_string(mib / seconds));
}

// A callback that ends the upgrade from a library thread: the jobs cannot be
// waited for there, so they are stopped right after, and nothing hangs.
struct Reentry {
    SearchContext* handle = nullptr;
    bool cleanup = false;
    std::atomic<int> calls{0};
    static void QDX_CALL Callback(std::int32_t value, std::int32_t, void* user, std::int32_t) {
        auto* self = static_cast<Reentry*>(user);
        if (value == UPG_DONE || value == UPG_FAILED) {
            ++self->calls;
            if (self->cleanup) {
                QdxDeviceCamSearchCleanup(self->handle);
            } else {
                QdxDeviceCamSearchCleanGradeRes(self->handle);
            }
        }
    }
};

TEST_F(Upgrade, TheCallbackMayEndTheUpgradeItself) {
    Faults refuse;
    refuse.refuseTcp = true;
    std::vector<CameraSetup> setups = Cameras(3);
    setups[2].faults = refuse;  // reports from the dispatcher's thread
    Fleet fleet(setups);
    const std::string path = dir_.Write("a.bom", ValidPackage(3000));
    for (bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup);
        Reentry reentry;
        reentry.cleanup = cleanup;
        if (cleanup) {
            ASSERT_EQ(QdxDeviceCamSearchStartup(nullptr, nullptr, &reentry.handle), 0);
        } else {
            reentry.handle = handle_;
        }
        // From a receiver (a camera that succeeds), then from the dispatcher.
        int expectedCalls = 0;
        for (std::size_t i : {0, 2}) {
            UpgradeTarget t{};
            std::strncpy(t.ipAddress, fleet.BoundIp(i).c_str(), sizeof t.ipAddress - 1);
            t.rowIndex = static_cast<std::int32_t>(i);
            UpgradeTarget* items[] = {&t};
            UpgradeTargetList list{items, 1};
            ASSERT_EQ(QdxDeviceCamSearchUpgrade(reentry.handle, path.c_str(), &list,
                                                &Reentry::Callback, &reentry),
                      0);
            ++expectedCalls;
            ASSERT_TRUE(WaitUntil([&] { return reentry.calls.load() == expectedCalls; }));
            ASSERT_TRUE(WaitUntil([] { return OpenUpgradeConnections() == 0; }));
            if (cleanup) {
                break;
            }
            EXPECT_TRUE(WaitUntil([&] { return JobRows().empty(); }));
        }
    }
}

}  // namespace

// CleanGradeRes from a sender's report hands that job to a thread of the
// library; a Cleanup from the caller's thread right after must still wait for
// it: once Cleanup has returned, no report may come.
TEST_F(Upgrade, CleanupAfterACleanGradeResFromACallbackWaitsForTheJobsItHandedOver) {
    Fleet fleet(Cameras(1));
    const std::string path = dir_.Write("big.bom", ValidPackage(4 << 20));
    std::atomic<bool> handedOver{false};
    recorder_.SetHook([&](const Report& r) {
        if (r.code == 0 && r.value == 1 && !handedOver.load()) {
            EXPECT_EQ(QdxDeviceCamSearchCleanGradeRes(handle_), 0);
            handedOver = true;
        }
    });
    Start(path, {{fleet.BoundIp(0), 0}});
    ASSERT_TRUE(WaitUntil([&] { return handedOver.load(); }));
    EXPECT_EQ(QdxDeviceCamSearchCleanup(handle_), 0);
    handle_ = nullptr;
    recorder_.Close();
    // Long enough for a sender that was left running to report again.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(recorder_.Late(), 0) << "reports after Cleanup returned";
    recorder_.SetHook(nullptr);
}
