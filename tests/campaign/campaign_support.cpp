#include "campaign_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "camera_namespace.h"
#include "seams.h"
#include "wire/device_info.h"

namespace qdx::camp {

// ---- Settings ----

namespace {
long EnvNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return (end != nullptr && *end == '\0') ? n : fallback;
}
}  // namespace

const Settings& TheSettings() {
    static const Settings settings = [] {
        Settings s;
        s.iterations = static_cast<int>(std::max(1L, EnvNumber("QDX_CAMPAIGN_ITERATIONS", 100)));
        s.seed = static_cast<std::uint32_t>(EnvNumber("QDX_CAMPAIGN_SEED", 1));
        s.only = static_cast<int>(EnvNumber("QDX_CAMPAIGN_ONLY", -1));
        return s;
    }();
    return settings;
}

// ---- The table ----

namespace {
std::mutex g_tableMutex;
std::vector<Row> g_rows;

std::size_t Columns(std::string_view s) {
    // Width on a terminal: one column per UTF-8 character ("×" included).
    std::size_t n = 0;
    for (char c : s) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

std::string Pad(const std::string& s, std::size_t width) {
    const std::size_t w = Columns(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}
}  // namespace

void AddRow(Row row) {
    if (const char* path = std::getenv("QDX_CAMPAIGN_TABLE"); path != nullptr && *path != '\0') {
        std::lock_guard lock(g_tableMutex);
        std::ofstream(path, std::ios::app)
            << row.campaign << '\t' << row.iterations << '\t' << row.faults << '\t' << row.expected
            << '\t' << row.seen << '\t' << row.lost << '\t' << (row.ok ? "ok" : "FAILED") << '\n';
    }
    std::lock_guard lock(g_tableMutex);
    g_rows.push_back(std::move(row));
}

void PrintTable() {
    std::lock_guard lock(g_tableMutex);
    if (g_rows.empty()) {
        return;
    }
    const std::vector<std::string> head{"campaign",        "iterations",  "faults injected",
                                        "events expected", "events seen", "data lost",
                                        "result"};
    std::vector<std::vector<std::string>> cells{head};
    for (const Row& r : g_rows) {
        cells.push_back({r.campaign, std::to_string(r.iterations), r.faults, r.expected, r.seen,
                         std::to_string(r.lost), r.ok ? "ok" : "FAILED"});
    }
    std::vector<std::size_t> width(head.size(), 0);
    for (const auto& line : cells) {
        for (std::size_t c = 0; c < line.size(); ++c) {
            width[c] = std::max(width[c], Columns(line[c]));
        }
    }
    std::ostringstream out;
    for (std::size_t l = 0; l < cells.size(); ++l) {
        out << "|";
        for (std::size_t c = 0; c < cells[l].size(); ++c) {
            out << ' ' << Pad(cells[l][c], width[c]) << " |";
        }
        out << '\n';
        if (l == 0) {
            out << "|";
            for (std::size_t c = 0; c < head.size(); ++c) {
                out << std::string(width[c] + 2, '-') << "|";
            }
            out << '\n';
        }
    }
    std::fputs(out.str().c_str(), stdout);
    std::fflush(stdout);
}

// ---- Pace ----

namespace {
struct PaceClock {
    std::mutex mu;
    SteadyClock::time_point since = SteadyClock::now();
    double base = 1'500'000'000.0;  // seconds at `since`
    std::uint32_t speed = 1;

    double Now(SteadyClock::time_point t) const {
        return base + std::chrono::duration<double>(t - since).count() * speed;
    }
};
PaceClock g_pace;

std::int32_t PacedClock() {
    std::lock_guard lock(g_pace.mu);
    return static_cast<std::int32_t>(g_pace.Now(SteadyClock::now()));
}
}  // namespace

void SetPace(std::uint32_t divisor) {
    {
        std::lock_guard lock(g_pace.mu);
        const auto now = SteadyClock::now();
        g_pace.base = g_pace.Now(now);
        g_pace.since = now;
        g_pace.speed = divisor;
    }
    seams::SetTimeDivisor(divisor);
    seams::SetClock(&PacedClock);
}

void AdvancePacedClock(int seconds) {
    std::lock_guard lock(g_pace.mu);
    g_pace.base += seconds;
}

void ResetPace() {
    seams::SetTimeDivisor(1);
    seams::SetClock(nullptr);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    while (!condition()) {
        if (SteadyClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(200us);
    }
    return true;
}

bool Drained(const sim::Fleet& fleet, std::size_t i, std::uint16_t port,
             std::chrono::milliseconds limit) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const std::uint8_t marker = 0;
    const bool sent =
        ::inet_pton(AF_INET, fleet.BoundIp(i).c_str(), &to.sin_addr) == 1 &&
        ::sendto(fd, &marker, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&from), &fromLen) == 0;
    ::close(fd);
    if (!sent) {
        return false;
    }
    const std::uint16_t fromPort = ntohs(from.sin_port);
    return fleet.WaitFor(
        [&] {
            const sim::CameraStats s = fleet.Stats(i);
            if (s.handled != s.datagrams) {
                return false;
            }
            for (const sim::Receipt& r : fleet.Received(i)) {
                if (r.localPort == port && r.fromPort == fromPort && r.bytes.size() == 1) {
                    return true;
                }
            }
            return false;
        },
        limit);
}

// ---- Contexts ----

Context::Context(EventLog* log) : log_(log) {
    if (QdxDeviceCamSearchStartup(log != nullptr ? &EventLog::Callback : nullptr, log, &handle_) ==
        0) {
        state_ = LookupContext(handle_);
    }
}

Context::~Context() {
    if (handle_ != nullptr) {
        End();
    }
}

bool Context::End(UpgradeLog* upgrades, std::chrono::milliseconds limit) {
    if (handle_ == nullptr) {
        return true;
    }
    QdxDeviceCamSearchCleanup(handle_);
    handle_ = nullptr;
    if (log_ != nullptr) {
        log_->Close();
    }
    if (upgrades != nullptr) {
        upgrades->Close();
    }
    const std::weak_ptr<ContextState> last = state_;
    state_.reset();
    return WaitUntil([&] { return last.expired(); }, limit);
}

// ---- Faults ----

const std::vector<NamedFault>& FaultCatalogue() {
    static const std::vector<NamedFault> catalogue = [] {
        std::vector<NamedFault> c;
        const auto add = [&](std::string name, const std::function<void(sim::Faults&)>& set) {
            sim::Faults f;
            set(f);
            c.push_back({std::move(name), f});
        };
        add("none", [](sim::Faults&) {});
        add("silent", [](sim::Faults& f) { f.silent = true; });
        add("silent to reboots", [](sim::Faults& f) { f.silentTo = {MSG_REBOOT}; });
        add("replies 5 ms late", [](sim::Faults& f) { f.delayMs = 5; });
        add("jitter 0-40 ms", [](sim::Faults& f) { f.jitterMs = 40; });
        add("2 duplicates", [](sim::Faults& f) { f.duplicates = 2; });
        add("replies 1 s late", [](sim::Faults& f) { f.lateMs = 1000; });
        add("wrong magic", [](sim::Faults& f) { f.wrongMagic = true; });
        add("search replies 300 bytes", [](sim::Faults& f) { f.searchReplySize = 300; });
        add("search replies 421 bytes", [](sim::Faults& f) { f.searchReplySize = 421; });
        add("broadcast replies 100 bytes", [](sim::Faults& f) { f.bcReplySize = 100; });
        add("broadcast replies 145 bytes", [](sim::Faults& f) { f.bcReplySize = 145; });
        add("command replies 10 bytes", [](sim::Faults& f) { f.commandReplySize = 10; });
        add("command replies 6 bytes", [](sim::Faults& f) { f.commandReplySize = 6; });
        add("command replies 300 bytes", [](sim::Faults& f) { f.commandReplySize = 300; });
        add("reply code 999", [](sim::Faults& f) { f.replyCode = 999; });
        add("reply code 470", [](sim::Faults& f) { f.replyCode = MSG_RESET_REPLY; });
        // Spread as with the jitter: ten requests answered by three cameras at
        // once are 120 datagrams in one burst, more than the search socket's
        // 64 KiB hold while a loaded machine keeps its reader off the CPU.
        add("3 garbage datagrams a reply", [](sim::Faults& f) {
            f.garbage = 3;
            f.jitterMs = 40;
        });
        add("replies from another address", [](sim::Faults& f) { f.replyFrom = kOtherLoopbackIp; });
        add("refuses TCP", [](sim::Faults& f) { f.refuseTcp = true; });
        add("stops reading TCP", [](sim::Faults& f) { f.stopReadingTcp = true; });
        add("closes after 50000 bytes", [](sim::Faults& f) { f.closeAfterBytes = 50000; });
        add("TCP headers 3 bytes a segment", [](sim::Faults& f) {
            f.splitHeaderBytes = 3;
            f.splitPauseMs = 2;
        });
        add("upgrade status 5", [](sim::Faults& f) { f.upgradeStatus = 5; });
        add("flash steps, no result", [](sim::Faults& f) { f.noResult = true; });
        add("restarts for 200 ms", [](sim::Faults& f) { f.restartMs = 200; });
        return c;
    }();
    return catalogue;
}

// ---- Cameras ----

std::vector<sim::CameraSetup> LoopbackCameras(std::size_t n) {
    return sim::MakeCameraSetups(n, "127.0.1.1");
}

namespace {

constexpr const char* kHostIp = "198.18.0.1";
constexpr const char* kFirstCameraIp = "198.18.0.2";

std::unique_ptr<test::CameraNamespace> g_broadcast;
BroadcastCameras g_broadcastCameras;

// In the child: 'A' + index sets that fault on every camera.
char BroadcastSide(sim::Fleet& fleet, char command) {
    const auto index = static_cast<std::size_t>(command - 'A');
    if (command < 'A' || index >= FaultCatalogue().size()) {
        return '?';
    }
    sim::Faults f = FaultCatalogue()[index].faults;
    if (!f.replyFrom.empty()) {
        f.replyFrom = fleet.BoundIp(fleet.size() - 1);
    }
    fleet.SetAllFaults(f);
    return 'k';
}

}  // namespace

std::vector<sim::CameraSetup> BroadcastCameras::Setups() {
    return sim::MakeCameraSetups(kCount, kFirstCameraIp);
}

bool BroadcastCameras::SetFaults(std::size_t index) const {
    return g_broadcast && g_broadcast->Ask(static_cast<char>('A' + index)) == 'k';
}

const BroadcastCameras* TheBroadcastCameras() {
    return g_broadcast && g_broadcast->Ready() ? &g_broadcastCameras : nullptr;
}

void StartBroadcastCameras() {
    test::CameraNamespaceOptions options;
    options.hostIp = kHostIp;
    options.fleet.broadcast = true;
    g_broadcast = std::make_unique<test::CameraNamespace>(BroadcastCameras::Setups(), options,
                                                          &BroadcastSide);
    if (!g_broadcast->Ready()) {
        std::fprintf(stderr, "campaign: no cameras for the broadcast search: %s\n",
                     g_broadcast->Error().c_str());
    }
}

void StopBroadcastCameras() {
    g_broadcast.reset();
}

// ---- Texts ----

std::string Join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (const auto& p : parts) {
        out += (out.empty() ? "" : sep) + p;
    }
    return out;
}

std::string CountsText(const std::map<std::string, long>& counts) {
    std::vector<std::string> parts;
    for (const auto& [what, n] : counts) {
        if (n != 0) {
            parts.push_back(what + "×" + std::to_string(n));
        }
    }
    return parts.empty() ? "none" : Join(parts, " ");
}

}  // namespace qdx::camp
