// The fleet server: parses qdxsim's options and fault switches, starts the
// cameras, writes the ready line, and answers the control socket's commands
// until SIGINT, SIGTERM or 'quit'.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "event_loop.h"
#include "fault_options.h"
#include "json_dump.h"
#include "qdxsim_tool.h"
#include "sim/fleet.h"
#include "sim/netns_guard.h"
#include "wire/device_info.h"

namespace qdx::sim::tool {

namespace {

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
    "  --same-ip=A           every record names address A, as a box of factory-default\n"
    "                        cameras does; each camera still answers from its own\n"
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

struct ServerOptions {
    std::size_t count = 1;
    std::string firstIp = "127.0.1.1";
    std::string sameIp;
    CameraSetupOptions setup;
    FleetOptions fleet;
    std::string control;
    std::string readyFile;
    std::vector<std::size_t> only;
    Faults faults;
};

// One option of the server that is no fault switch: false when name is none
// of them. need() gives its value (after '=' or the next word).
bool ApplyServerOption(ServerOptions& o, const std::string& name,
                       const std::function<std::string()>& need) {
    std::size_t n = 0;
    if (name == "count") {
        if (!ParseSize(need(), &o.count) || o.count == 0) {
            Fail("--count takes a positive number");
        }
    } else if (name == "first-ip") {
        o.firstIp = need();
    } else if (name == "same-ip") {
        o.sameIp = need();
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
    } else {
        return false;
    }
    return true;
}

ServerOptions ParseServer(int argc, char** argv) {
    ServerOptions o;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << FaultHelp() << kCommands;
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
        if (ApplyServerOption(o, name, need)) {
            continue;
        }
        if (!IsFaultName(name)) {
            Fail("unknown option --" + name + " (try --help)");
        }
        // A flag stands alone; a switch with a value takes it after '=' or as
        // the next word.
        std::string error = ApplyFault(o.faults, name, value);
        if (!error.empty() && !hasValue && k + 1 < argc &&
            ApplyFault(o.faults, name, argv[k + 1]).empty()) {
            ++k;
            error.clear();
        }
        if (!error.empty()) {
            Fail(error);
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
bool Targets(const Fleet& fleet, const std::string& word, std::vector<std::size_t>* out) {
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

std::string Execute(Fleet& fleet, const std::string& line, bool* quit) {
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
            return DumpJson(fleet);
        }
        std::size_t i = 0;
        if (!ParseSize(words[1], &i) || i >= fleet.size()) {
            return "error: no camera " + words[1] + "\n";
        }
        return DumpJson(fleet, i);
    }
    if (cmd == "faults" || cmd == "clear-faults") {
        if (words.size() < 2 || !Targets(fleet, words[1], &targets)) {
            return "error: " + cmd + " needs a camera index or 'all'\n";
        }
        for (std::size_t i : targets) {
            Faults f = cmd == "faults" ? fleet.GetFaults(i) : Faults{};
            for (std::size_t w = 2; w < words.size(); ++w) {
                const auto eq = words[w].find('=');
                const std::string name = words[w].substr(0, eq);
                const std::string value = eq == std::string::npos ? "" : words[w].substr(eq + 1);
                const std::string error = ApplyFault(f, name, value);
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

// The cameras of the run, with the fault switches on those they apply to.
std::vector<CameraSetup> CameraSetups(const ServerOptions& o) {
    auto setups = MakeCameraSetups(o.count, o.firstIp, o.setup);
    for (auto& s : setups) {
        if (o.sameIp.empty()) {
            break;
        }
        std::memset(s.info.NetIpAddr, 0, sizeof s.info.NetIpAddr);
        if (!wire::PutSlotText(s.info.NetIpAddr, o.sameIp)) {
            Fail("--same-ip takes an address text of at most 15 characters");
        }
    }
    if (o.only.empty()) {
        for (auto& s : setups) {
            s.faults = o.faults;
        }
        return setups;
    }
    for (std::size_t i : o.only) {
        if (i >= setups.size()) {
            Fail("--only names camera " + std::to_string(i) + " of " +
                 std::to_string(setups.size()));
        }
        setups[i].faults = o.faults;
    }
    return setups;
}

// The stop signals reach only the descriptor this returns: the loop threads,
// started after it, inherit the mask.
Fd BlockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return Fd(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
}

// The control socket, listening; none when no path was given.
Fd ListenControl(const std::string& path) {
    Fd control;
    if (path.empty()) {
        return control;
    }
    control.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un a = UnixAddress(path);
    ::unlink(path.c_str());
    if (::bind(control.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(control.Get(), 16) != 0) {
        Fail("cannot listen on " + path + ": " + std::strerror(errno));
    }
    return control;
}

// The ready line on stdout, and in the ready file (whole, by a rename).
void SayReady(const ServerOptions& o, std::size_t cameras, const std::string& first,
              const std::string& last) {
    const std::string ready = "qdxsim ready: " + std::to_string(cameras) + " cameras " + first +
                              " .. " + last + (o.control.empty() ? "" : " control " + o.control);
    std::cout << ready << std::endl;
    if (!o.readyFile.empty()) {
        const std::string tmp = o.readyFile + ".tmp";
        std::ofstream(tmp) << ready << "\n";
        std::rename(tmp.c_str(), o.readyFile.c_str());
    }
}

// Answers control commands, one client at a time, until a stop signal or
// 'quit'.
void Serve(Fleet& fleet, const Fd& signals, const Fd& control) {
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
                WriteAll(client.Get(), Execute(fleet, *line, &quit));
            }
        }
    }
}

}  // namespace

int RunServer(int argc, char** argv) {
    const ServerOptions o = ParseServer(argc, argv);
    if (!test::InPrivateNetwork()) {
        Fail(
            "refusing to start: this is not a private network namespace of ours (start it "
            "through tests/fleet_net.sh or tests/netns_run.sh)");
    }
    const Fd signals = BlockStopSignals();
    auto setups = CameraSetups(o);
    const std::string first = setups.front().ip;
    const std::string last = setups.back().ip;
    const Fd control = ListenControl(o.control);

    std::optional<Fleet> fleet;
    try {
        fleet.emplace(std::move(setups), o.fleet);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    SayReady(o, fleet->size(), first, last);
    Serve(*fleet, signals, control);
    fleet.reset();
    if (!o.control.empty()) {
        ::unlink(o.control.c_str());
    }
    std::cout << "qdxsim stopped" << std::endl;
    return 0;
}

}  // namespace qdx::sim::tool
