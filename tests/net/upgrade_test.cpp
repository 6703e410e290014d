// Firmware transfer through the exports, against the simulated cameras (and a
// camera of our own whose connects hang) on the loopback of a private namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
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
using qdx::sim::CameraSpec;
using qdx::sim::Faults;
using qdx::sim::Fleet;
using qdx::sim::MakeCameraSpecs;
using std::chrono::milliseconds;

constexpr const char* kHangIp = "127.0.2.1";

std::vector<CameraSpec> Cameras(std::size_t n, const Faults& faults = {}) {
    auto specs = MakeCameraSpecs(n);
    for (auto& s : specs) {
        s.faults = faults;
    }
    return specs;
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
    bool HasLine(const std::string& line) const {
        const auto all = Lines();
        return std::find(all.begin(), all.end(), line) != all.end();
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
    const struct {
        std::size_t size;
        std::vector<std::int32_t> percentages;
    } kCases[] = {
        {0, {}},
        {150, {100}},
        {1025, {99, 100}},
        {2048, {50, 100}},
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

}  // namespace
