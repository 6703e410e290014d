// The watch's cost. A search of the fleet that tests/fleet_net.sh started
// around this process, taken into the inventory by 'qdxctl watch --once'
// (into an empty inventory: every camera appears; then again: nothing
// changed), against a plain 'qdxctl search --json' of the same fleet: time
// and peak memory of each. Then the inventory's size after a simulated week
// of searches every SECONDS over the same number of cameras (the watch's own
// clock, no network), against its size after the first day.
//   tests/fleet_net.sh --cameras N -- watch_bench QDXCTL [SECONDS]   (default 10)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_report.h"
#include "watch/inventory.h"
#include "watch/watch_loop.h"

namespace {

namespace fs = std::filesystem;
using qdx::bench::Figure;
using qdx::bench::Report;
using qdx::cli::watch::SearchOutcome;

struct Run {
    double seconds = 0;
    double peakBytes = 0;
    std::string out;
};

// Runs the program (no shell), its stdout kept, and measures it.
Run Measure(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        qdx::bench::Fail("pipe");
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Run run;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) {
        run.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        qdx::bench::Fail(argv[0] + " " + argv[1] + " failed");
    }
    return run;
}

Figure Fig(std::string name, double value, std::string unit, double baseline,
           std::string baselineUnit, std::string what, std::string note) {
    Figure f;
    f.name = std::move(name);
    f.value = value;
    f.unit = std::move(unit);
    f.baseline = baseline;
    f.baselineUnit = std::move(baselineUnit);
    f.baselineWhat = std::move(what);
    f.note = std::move(note);
    return f;
}

std::size_t Lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) {
        n += c == '\n' ? 1 : 0;
    }
    return n;
}

std::uintmax_t Bytes(const std::string& path) {
    std::error_code ec;
    std::uintmax_t n = fs::file_size(path, ec);
    const std::uintmax_t wal = fs::file_size(path + "-wal", ec);
    return n + (ec ? 0 : wal);
}

double ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

struct Week {
    std::uintmax_t dayBytes = 0, weekBytes = 0;
    double dayResident = 0, weekResident = 0;
};

// A week of searches over cameras cameras, one of which has new firmware at
// each search and one in a hundred away for a few: the inventory's size and
// this process's memory after the first day and after the week.
Week SimulatedWeek(std::size_t cameras, int every, const std::string& path) {
    SearchOutcome all;
    for (std::size_t i = 0; i < cameras; ++i) {
        const std::string serial = "SN" + std::to_string(100000 + i);
        const std::string ip =
            "198.18." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
        all.round.cameras.push_back({serial, ip, "02:58:3A:00:00:01", "camera", "HW1", "V1", "lo"});
        all.round.answers.push_back({ip, serial, "02:58:3A:00:00:01"});
    }
    std::size_t round = 0;
    auto search = [&] {
        SearchOutcome out = all;
        out.round.cameras[round % cameras].software = "V" + std::to_string(round % 7);
        if (round % 100 < 5) {
            out.round.cameras.erase(out.round.cameras.begin() +
                                    static_cast<long>((round / 5) % cameras));
        }
        ++round;
        return out;
    };
    std::string error;
    auto inv = qdx::cli::watch::Inventory::Open(path, &error);
    if (inv == nullptr) {
        qdx::bench::Fail(error);
    }
    const long perDay = 86400 / every;
    std::atomic<bool> stop{false};
    long searches = 0;
    Week week;
    qdx::cli::watch::SteppedClock clock(1798531200, [&] {
        if (++searches == perDay) {
            week.dayBytes = Bytes(path);
            week.dayResident = ResidentBytes();
        }
        if (searches == 7 * perDay) {
            stop.store(true);
        }
    });
    qdx::cli::watch::WatchOptions options;
    options.every = every;
    options.keepDays = 1;
    std::FILE* sink = std::fopen("/dev/null", "w");
    qdx::cli::watch::WatchLoop loop(*inv, search, clock, options, sink, sink);
    loop.Run(stop);
    std::fclose(sink);
    week.weekBytes = Bytes(path);
    week.weekResident = ResidentBytes();
    return week;
}

}  // namespace

int main(int argc, char** argv) {
    std::string qdxctl;
    int every = 10;
    CLI::App app("The watch's cost against a plain search, and its inventory over a week.",
                 "watch_bench");
    app.add_option("QDXCTL", qdxctl, "the qdxctl measured")->required();
    app.add_option("SECONDS", every, "the simulated week's time between searches")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    qdx::bench::ParseArguments(app, argc, argv);
    const std::size_t cameras = std::strtoul(std::getenv("QDX_FLEET_CAMERAS") ?: "0", nullptr, 10);
    char dir[] = "/tmp/qdx-watch-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        qdx::bench::Fail("mkdtemp");
    }
    const std::string db = std::string(dir) + "/watch.sqlite";

    const Run plain = Measure({qdxctl, "search", "--json"});
    const Run first = Measure({qdxctl, "watch", "--once", "--db", db});
    const Run again = Measure({qdxctl, "watch", "--once", "--db", db});
    const std::string n = std::to_string(cameras) + " cameras";
    const std::string base =
        "qdxctl search --json, " + std::to_string(Lines(plain.out)) + " listed";
    Report(Fig("watch --once into an empty inventory, " + n, first.seconds, "s", plain.seconds, "s",
               base, std::to_string(Lines(first.out)) + " appeared"));
    Report(Fig("watch --once, nothing changed, " + n, again.seconds, "s", plain.seconds, "s", base,
               std::to_string(Lines(again.out)) + " changes"));
    Report(Fig("watch --once peak memory, " + n, again.peakBytes / 1048576, "MiB",
               plain.peakBytes / 1048576, "MiB", "qdxctl search --json", ""));

    const std::string week = std::string(dir) + "/week.sqlite";
    const auto start = std::chrono::steady_clock::now();
    const Week w = SimulatedWeek(cameras, every, week);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string what = "a simulated week, a search every " + std::to_string(every) + " s, " +
                             n + ", --keep-days 1";
    Figure f = Fig("inventory after " + what, static_cast<double>(w.weekBytes) / 1048576, "MiB",
                   static_cast<double>(w.dayBytes) / 1048576, "MiB", "after the first day",
                   "the week took " + qdx::bench::Format(took) + " s of this machine");
    f.goal = "ratio <= 1.25";
    f.met = f.Ratio() <= 1.25;
    Report(f);
    Figure m = Fig("watch memory after " + what, w.weekResident / 1048576, "MiB",
                   w.dayResident / 1048576, "MiB", "after the first day", "");
    m.goal = "ratio <= 1.1";
    m.met = m.Ratio() <= 1.1;
    Report(m);
    fs::remove_all(dir);
    return 0;
}
