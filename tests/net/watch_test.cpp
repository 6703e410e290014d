// qdxctl watch beside a simulated fleet: --once into the inventory, the HTTP
// pages (checked by Debian's promtool), a held search port, and a Prometheus
// of its own scraping the watch. The cameras live on lo at 198.19.250.x, as
// the namespace script sets up, so that a camera given a new address can
// answer from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/net_doctor.h"
#include "process.h"
#include "qdxnet.h"
#include "sim/fleet.h"
#include "wire/device_info.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qdx::sim::Fleet;
using qdx::test::ProcessResult;
using qdx::test::RunningProcess;
using qdx::test::RunProcess;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFirst = "198.19.250.1";
// What a camera may send as its name: it must not end a label or a line.
constexpr const char* kAwkwardName = "gate \"east\" \\ 2\nnext";

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl - at);
        if (!line.empty()) {
            out.push_back(nlohmann::json::parse(line));
        }
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

std::vector<std::string> Kinds(const std::vector<nlohmann::json>& lines) {
    std::vector<std::string> out;
    for (const auto& j : lines) {
        out.push_back(j.at("event").get<std::string>());
    }
    return out;
}

std::string SerialOf(const Fleet& fleet, std::size_t i) {
    return std::string(qdx::wire::SlotText(fleet.Record(i).strSerialNo));
}

std::vector<qdx::sim::CameraSetup> Setups(std::size_t n) {
    std::vector<qdx::sim::CameraSetup> setups = qdx::sim::MakeCameraSetups(n, kFirst);
    std::memset(setups[0].info.DevName, 0, sizeof setups[0].info.DevName);
    std::strcpy(setups[0].info.DevName, kAwkwardName);
    return setups;
}

void Silence(Fleet& fleet, std::size_t i, bool silent) {
    qdx::sim::Faults f = fleet.GetFaults(i);
    f.silentTo = silent ? std::set<std::uint32_t>{MSG_MC_SEARCH} : std::set<std::uint32_t>{};
    fleet.SetFaults(i, f);
}

// Polls until condition holds (never a bare sleep for readiness).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

std::string Get(int port, const std::string& path, int* status = nullptr) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    auto res = client.Get(path.c_str());
    if (status != nullptr) {
        *status = res ? res->status : -1;
    }
    return res ? res->body : std::string();
}

class Watch : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/qdx-watch-net-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        db_ = dir_ + "/inventory.sqlite";
    }
    void TearDown() override { fs::remove_all(dir_); }

    ProcessResult Once(std::vector<std::string> more = {}) {
        std::vector<std::string> args{QDXCTL_PATH, "watch", "--once", "--db", db_};
        args.insert(args.end(), more.begin(), more.end());
        return RunProcess(args, std::chrono::seconds(60));
    }
    std::unique_ptr<RunningProcess> Start(int port, std::vector<std::string> more = {}) {
        std::vector<std::string> args{
            QDXCTL_PATH, "watch", "--every",  "7",
            "--db",      db_,     "--listen", "127.0.0.1:" + std::to_string(port)};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<RunningProcess>(args);
    }

    std::string dir_, db_;
};

TEST_F(Watch, OnceTakesOneSearchInAndPrintsWhatChanged) {
    Fleet fleet(Setups(4));
    const std::string s1 = SerialOf(fleet, 1);

    ProcessResult r = Once();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<nlohmann::json> lines = JsonLines(r.out);
    ASSERT_EQ(Kinds(lines), std::vector<std::string>(4, "appeared")) << r.out;
    EXPECT_EQ(lines[0].at("name"), kAwkwardName) << "the name as the camera sent it";
    EXPECT_EQ(lines[1].at("serial"), s1);
    EXPECT_EQ(lines[1].at("ip"), "198.19.250.2");

    r = Once();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "") << "nothing changed";

    Silence(fleet, 1, true);
    r = Once({"--vanish-after", "1"});
    lines = JsonLines(r.out);
    ASSERT_EQ(Kinds(lines), std::vector<std::string>{"vanished"}) << r.out;
    EXPECT_EQ(lines[0].at("serial"), s1);

    // Back with another address, given while it was away.
    Silence(fleet, 1, false);
    ProcessResult modified =
        RunProcess({QDXCTL_PATH, "modify", s1, "--ip", "198.19.250.77"}, std::chrono::seconds(60));
    ASSERT_EQ(modified.exitCode, 0) << modified.err;
    r = Once();
    lines = JsonLines(r.out);
    ASSERT_EQ(Kinds(lines), (std::vector<std::string>{"back", "changed"})) << r.out;
    EXPECT_EQ(lines[1].at("field"), "ip");
    EXPECT_EQ(lines[1].at("old"), "198.19.250.2");
    EXPECT_EQ(lines[1].at("new"), "198.19.250.77");
}

TEST_F(Watch, KilledOrOutOfDiskItLosesNothingItWrote) {
    Fleet fleet(qdx::sim::MakeCameraSetups(200, kFirst));
    // A disk with room for an empty inventory and no more: the search is not
    // written, said so, and the exit tells.
    qdx::test::ProcessOptions full;
    full.fileSizeLimit = 48 * 1024;
    ProcessResult r = RunProcess({QDXCTL_PATH, "watch", "--once", "--db", db_}, full, 60s);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("cannot write the inventory " + db_));
    EXPECT_EQ(r.out, "");
    // With room again, the same cameras are news.
    r = Once();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(JsonLines(r.out).size(), 200u);

    // A watch killed at a moment of its own choosing keeps what it wrote.
    Silence(fleet, 5, true);
    auto watch = Start(19864, {"--vanish-after", "1"});
    ASSERT_TRUE(watch->WaitForOutput(
        [](const std::string& out) { return out.find("vanished") != std::string::npos; }, 30s))
        << watch->Err();
    watch->Signal(SIGKILL);
    watch->Wait(10s);
    Silence(fleet, 5, false);
    r = Once();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Kinds(JsonLines(r.out)), std::vector<std::string>{"back"}) << r.out;
}

TEST_F(Watch, ASharedAddressIsAConflictThatBeginsAndEnds) {
    std::vector<qdx::sim::CameraSetup> setups = Setups(3);
    std::memcpy(setups[2].info.NetIpAddr, setups[1].info.NetIpAddr,
                sizeof setups[2].info.NetIpAddr);
    Fleet fleet(std::move(setups));
    ProcessResult r = Once();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<nlohmann::json> lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[3].at("event"), "conflict_begun");
    EXPECT_EQ(lines[3].at("key"), "198.19.250.2");
    EXPECT_EQ(lines[3].at("members"), nlohmann::json({SerialOf(fleet, 1), SerialOf(fleet, 2)}));

    Silence(fleet, 2, true);
    r = Once({"--vanish-after", "1"});
    EXPECT_EQ(Kinds(JsonLines(r.out)), (std::vector<std::string>{"vanished", "conflict_ended"}))
        << r.out;
}

TEST_F(Watch, ItsPagesAreValidPrometheusTextAndReadOnly) {
    Fleet fleet(Setups(3));
    constexpr int kPort = 19860;
    auto watch = Start(kPort);
    ASSERT_TRUE(WaitUntil(
        [&] { return Get(kPort, "/metrics").find("qdx_cameras 3") != std::string::npos; }, 30s))
        << watch->Err();
    const std::string metrics = Get(kPort, "/metrics");
    EXPECT_THAT(metrics, HasSubstr("name=\"gate \\\"east\\\" \\\\ 2\\nnext\""));
    EXPECT_THAT(metrics, HasSubstr("qdx_searches_total{outcome=\"ok\"} 1"));
    EXPECT_THAT(metrics, HasSubstr("qdx_camera_up{serial=\"" + SerialOf(fleet, 2) + "\"} 1"));

    const std::string file = dir_ + "/metrics.txt";
    std::ofstream(file) << metrics;
    const ProcessResult check =
        RunProcess({"sh", "-c", "promtool check metrics < " + file}, std::chrono::seconds(30));
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    const nlohmann::json cams = nlohmann::json::parse(Get(kPort, "/cameras.json"));
    ASSERT_EQ(cams.at("cameras").size(), 3u);
    EXPECT_EQ(cams["cameras"][0].at("name"), kAwkwardName);
    const nlohmann::json events = nlohmann::json::parse(Get(kPort, "/events.json?since=2000"));
    EXPECT_EQ(events.at("events").size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(Get(kPort, "/events.json?since=2999")).at("events").size(), 0u);
    int status = 0;
    Get(kPort, "/events.json?since=yesterday", &status);
    EXPECT_EQ(status, 400);

    httplib::Client client("127.0.0.1", kPort);
    auto posted = client.Post("/metrics", "x", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_NE(posted->status, 200) << "nothing on it takes a request to change anything";
    watch->Signal(SIGTERM);
    EXPECT_EQ(watch->Wait(20s).exitCode, 0);
}

// A UDP socket on the search's port, as another program on this computer
// would hold it.
class HeldPort {
  public:
    HeldPort() {
        // Not inherited by the watch this process starts: it is another program's.
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(PORT_MC_LOCAL);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~HeldPort() { Release(); }
    bool Ok() const { return ok_; }
    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST_F(Watch, AHeldPortIsCountedSaidOnceAndRetried) {
    Fleet fleet(Setups(2));
    HeldPort held;
    ASSERT_TRUE(held.Ok());
    constexpr int kPort = 19861;
    auto watch = Start(kPort);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Get(kPort, "/metrics").find("qdx_searches_total{outcome=\"port_held\"} 3") !=
                   std::string::npos;
        },
        40s))
        << watch->Err();
    EXPECT_EQ(watch->Out(), "") << "no camera was missed by a search that did not run";
    held.Release();
    ASSERT_TRUE(watch->WaitForOutput(
        [](const std::string& out) {
            return out.find("appeared") != std::string::npos &&
                   out.find("appeared", out.find("appeared") + 1) != std::string::npos;
        },
        30s))
        << watch->Err();
    ASSERT_TRUE(WaitUntil(
        [&] { return watch->Err().find("searching and writing again") != std::string::npos; }, 5s));
    const std::string err = watch->Err();
    const std::size_t first = err.find("is held by");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("is held by", first + 1), std::string::npos) << "said once:\n" << err;
    watch->Signal(SIGTERM);
    watch->Wait(20s);
}

TEST_F(Watch, AnotherProgramsSearchNamesTheWatchAsTheHolder) {
    Fleet fleet(Setups(1));
    auto watch = Start(19862);
    // While the watch searches, the port is its own; a search started then
    // says who to ask.
    ASSERT_TRUE(WaitUntil(
        [] { return qdx::base::PortHolder(PORT_MC_LOCAL).find("qdxctl watch") == 0; }, 30s))
        << watch->Err();
    const ProcessResult search = RunProcess({QDXCTL_PATH, "search"}, std::chrono::seconds(30));
    EXPECT_EQ(search.exitCode, 1);
    EXPECT_THAT(search.err, HasSubstr("UDP port 60006 is held by qdxctl watch (pid " +
                                      std::to_string(watch->Pid()) + ")"));
    watch->Signal(SIGTERM);
    watch->Wait(20s);
}

}  // namespace

namespace {

// Debian's Prometheus, run by the test itself inside the test's namespace:
// its service is never started.
class Prometheus {
  public:
    Prometheus(const std::string& dir, int port, const std::string& scrapeConfigs) : port_(port) {
        const std::string config = dir + "/prometheus-" + std::to_string(port) + ".yml";
        std::ofstream(config) << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                              << "scrape_configs:\n"
                              << scrapeConfigs;
        process_ = std::make_unique<RunningProcess>(
            std::vector<std::string>{"prometheus", "--config.file=" + config,
                                     "--storage.tsdb.path=" + dir + "/tsdb-" + std::to_string(port),
                                     "--web.listen-address=127.0.0.1:" + std::to_string(port)});
    }
    ~Prometheus() {
        process_->Signal(SIGTERM);
        process_->Wait(std::chrono::seconds(20));
    }
    // The query's result vector, empty when it has none (or Prometheus does
    // not answer yet).
    nlohmann::json Query(const std::string& promql) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(2);
        auto res = client.Get("/api/v1/query", httplib::Params{{"query", promql}}, {});
        if (!res || res->status != 200) {
            return nlohmann::json::array();
        }
        const nlohmann::json j = nlohmann::json::parse(res->body, nullptr, false);
        return j.is_object() ? j["data"]["result"] : nlohmann::json::array();
    }
    // The value of the query's only sample, as Prometheus writes it.
    std::string Value(const std::string& promql) const {
        const nlohmann::json r = Query(promql);
        return r.size() == 1 ? r[0]["value"][1].get<std::string>() : std::string();
    }
    std::string Err() const { return process_->Err(); }

  private:
    int port_;
    std::unique_ptr<RunningProcess> process_;
};

std::string ScrapeJob(const std::string& job, const std::string& target) {
    return "  - job_name: " + job + "\n    static_configs:\n      - targets: ['" + target + "']\n";
}

TEST_F(Watch, APrometheusScrapingItSeesTheFleetChange) {
    Fleet fleet(Setups(3));
    const std::string s1 = SerialOf(fleet, 1);
    auto watch = Start(19863, {"--vanish-after", "1"});
    Prometheus prometheus(dir_, 19090, ScrapeJob("qdx", "127.0.0.1:19863"));
    ASSERT_TRUE(WaitUntil([&] { return prometheus.Value("qdx_cameras") == "3"; }, 60s))
        << prometheus.Err() << watch->Err();

    Silence(fleet, 1, true);
    const std::string up = "qdx_camera_up{serial=\"" + s1 + "\"}";
    ASSERT_TRUE(WaitUntil([&] { return prometheus.Value(up) == "0"; }, 60s)) << watch->Out();
    EXPECT_EQ(prometheus.Value("qdx_cameras"), "2");

    // A new address, given while the watch keeps searching (the modify's own
    // search may meet the watch's on the port: it is asked again then).
    Silence(fleet, 1, false);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunProcess({QDXCTL_PATH, "modify", s1, "--ip", "198.19.250.88"}, 60s).exitCode ==
                   0;
        },
        120s));
    const std::string info = "qdx_camera_info{serial=\"" + s1 + "\",ip=\"198.19.250.88\"}";
    ASSERT_TRUE(WaitUntil([&] { return prometheus.Value(info) == "1"; }, 60s)) << watch->Out();
    EXPECT_EQ(prometheus.Value(up), "1");
    watch->Signal(SIGTERM);
    watch->Wait(20s);
}

}  // namespace
