// qdxsim: a fleet of simulated cameras as a process, for the namespace harness,
// benchmarks and demos. Scripts talk to it through a unix control socket:
//   qdxsim --count 50 --first-ip 198.18.1.1 --control /tmp/f.sock &
//   qdxsim ctl /tmp/f.sock dump
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "event_loop.h"
#include "fault_options.h"
#include "json_dump.h"
#include "sim/fleet.h"
#include "sim/netns_guard.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace {

using qdx::sim::Fd;

const char kUsage[] =
    "usage: qdxsim [options] [fault switches]\n"
    "       qdxsim ctl SOCKET COMMAND [ARGS...]\n"
    "       qdxsim probe [--broadcast] [--times=N] [--quiet-ms=MS] [--timeout-ms=MS]\n"
    "\n"
    "Starts N simulated cameras in this network namespace (it refuses to run\n"
    "in the host's) and serves them until SIGINT, SIGTERM or 'quit'.\n"
    "\n"
    "  --count=N             cameras (1)\n"
    "  --first-ip=A          first camera address; the others count on (127.0.1.1)\n"
    "  --first-number=N      number in the first camera's name (1)\n"
    "  --same-serial=N       cameras share serial numbers in groups of N (1)\n"
    "  --threads=N           event-loop threads (2)\n"
    "  --broadcast           also answer MSG_BC_SEARCH on port 60011\n"
    "  --discard-packages    check each firmware package as it arrives and keep\n"
    "                        none of its bytes (for large transfers)\n"
    "  --seed=N              seed of random delays and garbage (1)\n"
    "  --control=PATH        unix control socket\n"
    "  --ready-file=PATH     written once every socket is bound\n"
    "  --only=I,J,...        the fault switches below apply to these cameras only\n"
    "\n"
    "Fault switches (every camera, or those of --only):\n";

const char kCommands[] =
    "\n"
    "Control commands (one line; the reply ends when the socket closes):\n"
    "  ping                         'ok N' with the number of cameras\n"
    "  dump [I]                     JSON: records, what arrived, counters, faults\n"
    "  faults I|all NAME[=V]...     change faults at run time (names as above)\n"
    "  clear-faults I|all           back to a well-behaved camera\n"
    "  clear                        forget what the cameras received\n"
    "  stats                        JSON totals: cameras, replies sent, packages taken\n"
    "  quit                         stop the fleet and end\n"
    "\n"
    "probe: asks as the library does (MSG_MC_SEARCH from port 60006 to 230.1.1.1, or\n"
    "MSG_BC_SEARCH from port 60011 to 255.255.255.255), listens until no reply came\n"
    "for --quiet-ms (1000) or --timeout-ms (30000) passed, and prints one JSON line:\n"
    "replies, distinct cameras (serial numbers), ms to the first and the last reply.\n";

struct Options {
    std::size_t count = 1;
    std::string firstIp = "127.0.1.1";
    qdx::sim::CameraSetupOptions setup;
    qdx::sim::FleetOptions fleet;
    std::string control;
    std::string readyFile;
    std::vector<std::size_t> only;
    qdx::sim::Faults faults;
};

bool ParseSize(const std::string& text, std::size_t* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || errno != 0 || *end != '\0') {
        return false;
    }
    *out = static_cast<std::size_t>(v);
    return true;
}

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "qdxsim: " << message << "\n";
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << qdx::sim::FaultHelp() << kCommands;
            std::exit(0);
        }
        if (arg.rfind("--", 0) != 0) {
            Fail("unexpected argument: " + arg + " (try --help)");
        }
        std::string name = arg.substr(2);
        std::string value;
        bool hasValue = false;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        const auto need = [&]() -> std::string {
            if (hasValue) {
                return value;
            }
            if (k + 1 >= argc) {
                Fail("--" + name + " needs a value");
            }
            return argv[++k];
        };
        std::size_t n = 0;
        if (name == "count") {
            if (!ParseSize(need(), &o.count) || o.count == 0) {
                Fail("--count takes a positive number");
            }
        } else if (name == "first-ip") {
            o.firstIp = need();
        } else if (name == "first-number") {
            if (!ParseSize(need(), &n)) {
                Fail("--first-number takes a number");
            }
            o.setup.firstNumber = static_cast<std::uint32_t>(n);
        } else if (name == "same-serial") {
            if (!ParseSize(need(), &n) || n == 0) {
                Fail("--same-serial takes a positive number");
            }
            o.setup.sameSerialGroup = static_cast<int>(n);
        } else if (name == "threads") {
            if (!ParseSize(need(), &n) || n == 0 || n > 64) {
                Fail("--threads takes 1 to 64");
            }
            o.fleet.threads = static_cast<int>(n);
        } else if (name == "seed") {
            if (!ParseSize(need(), &n)) {
                Fail("--seed takes a number");
            }
            o.fleet.seed = static_cast<std::uint32_t>(n);
        } else if (name == "broadcast") {
            o.fleet.broadcast = true;
        } else if (name == "discard-packages") {
            o.fleet.keepPackages = false;
        } else if (name == "control") {
            o.control = need();
        } else if (name == "ready-file") {
            o.readyFile = need();
        } else if (name == "only") {
            std::stringstream in(need());
            std::string item;
            while (std::getline(in, item, ',')) {
                if (!ParseSize(item, &n)) {
                    Fail("--only takes camera indexes: " + item);
                }
                o.only.push_back(n);
            }
        } else if (qdx::sim::IsFaultName(name)) {
            // A flag stands alone; a switch with a value takes it after '='
            // or as the next word.
            std::string error = qdx::sim::ApplyFault(o.faults, name, value);
            if (!error.empty() && !hasValue && k + 1 < argc &&
                qdx::sim::ApplyFault(o.faults, name, argv[k + 1]).empty()) {
                ++k;
                error.clear();
            }
            if (!error.empty()) {
                Fail(error);
            }
        } else {
            Fail("unknown option --" + name + " (try --help)");
        }
    }
    return o;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::stringstream in(line);
    std::string w;
    while (in >> w) {
        words.push_back(w);
    }
    return words;
}

// The cameras a control command names: "all" or one index.
bool Targets(const qdx::sim::Fleet& fleet, const std::string& word, std::vector<std::size_t>* out) {
    out->clear();
    if (word == "all") {
        for (std::size_t i = 0; i < fleet.size(); ++i) {
            out->push_back(i);
        }
        return true;
    }
    std::size_t i = 0;
    if (!ParseSize(word, &i) || i >= fleet.size()) {
        return false;
    }
    out->push_back(i);
    return true;
}

std::string Execute(qdx::sim::Fleet& fleet, const std::string& line, bool* quit) {
    const auto words = Words(line);
    if (words.empty()) {
        return "error: empty command\n";
    }
    const std::string& cmd = words[0];
    std::vector<std::size_t> targets;
    if (cmd == "ping") {
        return "ok " + std::to_string(fleet.size()) + "\n";
    }
    if (cmd == "dump") {
        if (words.size() == 1) {
            return qdx::sim::DumpJson(fleet);
        }
        std::size_t i = 0;
        if (!ParseSize(words[1], &i) || i >= fleet.size()) {
            return "error: no camera " + words[1] + "\n";
        }
        return qdx::sim::DumpJson(fleet, i);
    }
    if (cmd == "faults" || cmd == "clear-faults") {
        if (words.size() < 2 || !Targets(fleet, words[1], &targets)) {
            return "error: " + cmd + " needs a camera index or 'all'\n";
        }
        for (std::size_t i : targets) {
            qdx::sim::Faults f = cmd == "faults" ? fleet.GetFaults(i) : qdx::sim::Faults{};
            for (std::size_t w = 2; w < words.size(); ++w) {
                const auto eq = words[w].find('=');
                const std::string name = words[w].substr(0, eq);
                const std::string value = eq == std::string::npos ? "" : words[w].substr(eq + 1);
                const std::string error = qdx::sim::ApplyFault(f, name, value);
                if (!error.empty()) {
                    return "error: " + error + "\n";
                }
            }
            fleet.SetFaults(i, f);
        }
        return "ok\n";
    }
    if (cmd == "clear") {
        fleet.ClearReceived();
        return "ok\n";
    }
    if (cmd == "stats") {
        std::uint64_t upgrades = 0;
        for (std::size_t i = 0; i < fleet.size(); ++i) {
            upgrades += fleet.Stats(i).upgrades;
        }
        return "{\"cameras\":" + std::to_string(fleet.size()) +
               ",\"replies\":" + std::to_string(fleet.TotalRepliesSent()) +
               ",\"upgrades\":" + std::to_string(upgrades) + "}\n";
    }
    if (cmd == "quit") {
        *quit = true;
        return "ok\n";
    }
    return "error: unknown command " + cmd + "\n";
}

sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        Fail("control socket path too long: " + path);
    }
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        off += static_cast<std::size_t>(n);
    }
}

// One request line from a client, read within two seconds.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (line.size() < 4096 && ::poll(&p, 1, 2000) == 1) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0 || c == '\n') {
            return line;
        }
        line += c;
    }
    return line.empty() ? std::nullopt : std::optional<std::string>(line);
}

int Client(int argc, char** argv) {
    if (argc < 4) {
        Fail("usage: qdxsim ctl SOCKET COMMAND [ARGS...]");
    }
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un a = UnixAddress(argv[2]);
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        std::cerr << "qdxsim ctl: cannot connect to " << argv[2] << ": " << std::strerror(errno)
                  << "\n";
        return 2;
    }
    std::string line;
    for (int k = 3; k < argc; ++k) {
        line += (k > 3 ? " " : "") + std::string(argv[k]);
    }
    WriteAll(fd.Get(), line + "\n");
    std::string reply;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd.Get(), buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        reply.append(buf, static_cast<std::size_t>(n));
    }
    std::cout << reply;
    return reply.rfind("error", 0) == 0 || reply.empty() ? 1 : 0;
}

// Asks the cameras as the library would and counts what answers. A harness
// and benchmark tool, not a client: it speaks only the search.
int Probe(int argc, char** argv) {
    bool broadcast = false;
    std::size_t times = 1;
    std::size_t quietMs = 1000;
    std::size_t timeoutMs = 30000;
    for (int k = 2; k < argc; ++k) {
        const std::string arg = argv[k];
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        bool ok = true;
        if (name == "--broadcast") {
            broadcast = true;
        } else if (name == "--times") {
            ok = ParseSize(value, &times) && times > 0 && times <= 1000;
        } else if (name == "--quiet-ms") {
            ok = ParseSize(value, &quietMs);
        } else if (name == "--timeout-ms") {
            ok = ParseSize(value, &timeoutMs);
        } else {
            ok = false;
        }
        if (!ok) {
            Fail("probe: bad argument " + arg + " (try --help)");
        }
    }
    if (!qdx::test::InPrivateNetwork()) {
        Fail("probe: refusing to send outside a private network namespace of ours");
    }
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int one = 1;
    if (broadcast) {
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    } else {
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    int room = 16 << 20;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(broadcast ? PORT_BC : PORT_MC_LOCAL);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        Fail(std::string("probe: cannot bind: ") + std::strerror(errno));
    }
    if (!broadcast) {
        ip_mreq join{};
        ::inet_pton(AF_INET, MC_GROUP, &join.imr_multiaddr);
        ::setsockopt(fd.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
    }
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(broadcast ? PORT_BC : PORT_MC_DEVICE);
    ::inet_pton(AF_INET, broadcast ? BC_ADDRESS : MC_GROUP, &dest.sin_addr);
    const auto request = qdx::wire::EncodeHeader(broadcast ? MSG_BC_SEARCH : MSG_MC_SEARCH);
    const std::uint32_t want = broadcast ? MSG_BC_SEARCH_REPLY : MSG_MC_SEARCH_REPLY;
    const std::size_t size =
        broadcast ? qdx::wire::kBcSearchReplySize : qdx::wire::kMcSearchReplySize;
    // Where the serial number sits in the record behind the header.
    const std::size_t serialAt = 16 + (broadcast ? offsetof(DeviceInfoBrief, strSerialNo)
                                                 : offsetof(DeviceInfo, strSerialNo));
    const std::size_t serialWidth =
        broadcast ? sizeof(DeviceInfoBrief::strSerialNo) : sizeof(DeviceInfo::strSerialNo);
    const auto start = qdx::sim::Clock::now();
    for (std::size_t k = 0; k < times; ++k) {
        ::sendto(fd.Get(), request.data(), request.size(), 0,
                 reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
    }
    std::size_t replies = 0;
    std::set<std::string> serials;
    double firstMs = -1;
    double lastMs = -1;
    std::vector<std::uint8_t> buf(65536);
    const auto msSince = [&] {
        return std::chrono::duration<double, std::milli>(qdx::sim::Clock::now() - start).count();
    };
    for (;;) {
        const double now = msSince();
        const double sinceLast = lastMs < 0 ? now : now - lastMs;
        if (now >= static_cast<double>(timeoutMs) || sinceLast >= static_cast<double>(quietMs)) {
            break;
        }
        pollfd p{fd.Get(), POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) {
            continue;
        }
        const ssize_t n = ::recv(fd.Get(), buf.data(), buf.size(), 0);
        if (n < 16 || !qdx::wire::HasMagic({buf.data(), static_cast<std::size_t>(n)}) ||
            qdx::wire::ReadCode(buf.data()) != want) {
            continue;
        }
        ++replies;
        lastMs = msSince();
        if (firstMs < 0) {
            firstMs = lastMs;
        }
        if (static_cast<std::size_t>(n) == size) {
            serials.emplace(qdx::wire::SlotText(
                reinterpret_cast<const char*>(buf.data()) + serialAt, serialWidth));
        }
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  "{\"replies\":%zu,\"cameras\":%zu,\"firstMs\":%.1f,\"lastMs\":%.1f}\n", replies,
                  serials.size(), firstMs, lastMs);
    std::cout << line;
    return serials.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "ctl") {
        return Client(argc, argv);
    }
    if (argc >= 2 && std::string(argv[1]) == "probe") {
        return Probe(argc, argv);
    }
    Options o = Parse(argc, argv);
    if (!qdx::test::InPrivateNetwork()) {
        Fail(
            "refusing to start: this is not a private network namespace of ours (start it "
            "through tests/fleet_net.sh or tests/netns_run.sh)");
    }

    // The loop threads inherit this mask, so the signals reach only the
    // signalfd below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    Fd signals(::signalfd(-1, &stopSignals, SFD_CLOEXEC));

    auto setups = qdx::sim::MakeCameraSetups(o.count, o.firstIp, o.setup);
    if (o.only.empty()) {
        for (auto& s : setups) {
            s.faults = o.faults;
        }
    } else {
        for (std::size_t i : o.only) {
            if (i >= setups.size()) {
                Fail("--only names camera " + std::to_string(i) + " of " +
                     std::to_string(setups.size()));
            }
            setups[i].faults = o.faults;
        }
    }
    const std::string first = setups.front().ip;
    const std::string last = setups.back().ip;

    Fd control;
    if (!o.control.empty()) {
        control.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un a = UnixAddress(o.control);
        ::unlink(o.control.c_str());
        if (::bind(control.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(control.Get(), 16) != 0) {
            Fail("cannot listen on " + o.control + ": " + std::strerror(errno));
        }
    }

    std::optional<qdx::sim::Fleet> fleet;
    try {
        fleet.emplace(std::move(setups), o.fleet);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    const std::string ready = "qdxsim ready: " + std::to_string(fleet->size()) + " cameras " +
                              first + " .. " + last +
                              (o.control.empty() ? "" : " control " + o.control);
    std::cout << ready << std::endl;
    if (!o.readyFile.empty()) {
        const std::string tmp = o.readyFile + ".tmp";
        std::ofstream(tmp) << ready << "\n";
        std::rename(tmp.c_str(), o.readyFile.c_str());
    }

    bool quit = false;
    while (!quit) {
        pollfd p[2] = {{signals.Get(), POLLIN, 0}, {control.Get(), POLLIN, 0}};
        if (::poll(p, control.Valid() ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((p[0].revents & POLLIN) != 0) {
            break;
        }
        if (control.Valid() && (p[1].revents & POLLIN) != 0) {
            Fd client(::accept4(control.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client.Valid()) {
                continue;
            }
            if (const auto line = ReadLine(client.Get())) {
                WriteAll(client.Get(), Execute(*fleet, *line, &quit));
            }
        }
    }
    fleet.reset();
    if (!o.control.empty()) {
        ::unlink(o.control.c_str());
    }
    std::cout << "qdxsim stopped" << std::endl;
    return 0;
}
