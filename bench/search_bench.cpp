// qdxctl search as a user runs it, from the outside: wall time, CPU time and
// peak memory (max RSS) of the process, and the size of what it printed.
//
//   search_bench QDXCTL QDXSIM ROOT [RUNS]        (as root; default 3 runs)
//
// Two questions, each against a baseline of the same run:
//  - a box of factory-default cameras: N cameras that all report one address
//    (qdxsim --same-ip) against N cameras on N addresses (4 000 and 20 000),
//    memory within 3x and time within 1.5x;
//  - memory per camera at 1 000, 10 000 and 50 000 cameras: the peak beyond
//    that of a search nobody answers, per camera listed, against the size of
//    the record a camera sends (goal: under 1.5 KiB a camera).
// This process opens no socket: each fleet is the namespace harness's
// (ROOT/tests/fleet_net.sh, 250 cameras a namespace), and qdxctl runs inside
// it through "search_bench measure", which writes one line per search.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_report.h"
#include "sim/fleet.h"
#include "sim/netns_guard.h"

namespace {

using qdx::bench::Fail;
using qdx::bench::Format;
using Clock = std::chrono::steady_clock;

// The address every camera of a factory box reports.
constexpr const char* kFactoryIp = "198.18.7.7";

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    double maxRssBytes = 0;
    double outputBytes = 0;
    double found = 0;  // cameras qdxctl said it found
};

// One qdxctl search, stdout into a file, stderr read for "found N cameras".
Run SearchOnce(const std::string& qdxctl, const std::string& dir, const char* format) {
    const std::string out = dir + "/out";
    const std::string err = dir + "/err";
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        Fail("cannot fork");
    }
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) {
            std::_Exit(127);
        }
        std::vector<const char*> argv{qdxctl.c_str(), "search"};
        if (format != nullptr) {
            argv.push_back(format);
        }
        argv.push_back(nullptr);
        ::execv(qdxctl.c_str(), const_cast<char* const*>(argv.data()));
        std::_Exit(127);
    }
    int status = 0;
    rusage use{};
    if (::wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        Fail("qdxctl search failed (see " + err + ")");
    }
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.cpuSeconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                   static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    r.maxRssBytes = static_cast<double>(use.ru_maxrss) * 1024.0;
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0) {
        r.outputBytes = static_cast<double>(st.st_size);
    }
    if (std::FILE* f = std::fopen(err.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            unsigned long n = 0;
            if (std::sscanf(line, "found %lu camera", &n) == 1) {
                r.found = static_cast<double>(n);
                if (std::getenv("QDX_BENCH_VERBOSE") != nullptr) {
                    std::fprintf(stderr, "search_bench: %s", line);
                }
            }
        }
        std::fclose(f);
    }
    return r;
}

// min, median, max of one measure over the runs.
struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread SpreadOf(std::vector<Run> runs, double Run::*field) {
    std::vector<double> v;
    for (const Run& r : runs) {
        v.push_back(r.*field);
    }
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

struct Measured {
    std::vector<Run> runs;
    Spread Of(double Run::*field) const { return SpreadOf(runs, field); }
};

// Where the programs are, and how many runs a case takes.
struct Setup {
    std::string self, qdxctl, qdxsim, root;
    int runs = 3;
};

// Runs argv (no shell) and waits; its exit status.
int RunAndWait(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        Fail("cannot fork");
    }
    if (pid == 0) {
        std::vector<const char*> argv;
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The searches of one case: in the harness's fleet of n cameras (on one
// address, or each on its own), or, for n = 0, in an empty namespace.
Measured Measure(const Setup& s, const std::string& dir, std::size_t n, bool oneAddress) {
    const std::string lines = dir + "/runs";
    std::remove(lines.c_str());
    const std::vector<std::string> measure{s.self, "measure", s.qdxctl, std::to_string(s.runs),
                                           dir};
    std::vector<std::string> args;
    if (n == 0) {
        args = {s.root + "/tests/netns_run.sh"};
    } else {
        args = {s.root + "/tests/fleet_net.sh",
                "-q",
                "--cameras",
                std::to_string(n),
                "--per-ns",
                "250",
                "--sim",
                s.qdxsim,
                "--ready-timeout",
                "600"};
        if (oneAddress) {
            args.insert(args.end(), {"--sim-args", std::string("--same-ip=") + kFactoryIp});
        }
        args.push_back("--");
    }
    args.insert(args.end(), measure.begin(), measure.end());
    if (RunAndWait(args) != 0) {
        Fail("the searches of " + std::to_string(n) + " cameras failed");
    }
    Measured m;
    std::FILE* f = std::fopen(lines.c_str(), "r");
    if (f == nullptr) {
        Fail("no " + lines);
    }
    Run r;
    while (std::fscanf(f, "%lf %lf %lf %lf %lf", &r.seconds, &r.cpuSeconds, &r.maxRssBytes,
                       &r.outputBytes, &r.found) == 5) {
        m.runs.push_back(r);
    }
    std::fclose(f);
    if (m.runs.empty()) {
        Fail("no search measured in " + lines);
    }
    return m;
}

// Inside the namespace: runs qdxctl search RUNS times, one line each.
int MeasureHere(const std::string& qdxctl, int runs, const std::string& dir) {
    qdx::test::RequirePrivateNetwork();
    std::FILE* out = std::fopen((dir + "/runs").c_str(), "a");
    if (out == nullptr) {
        Fail("cannot write into " + dir);
    }
    for (int k = 0; k < runs; ++k) {
        const Run r = SearchOnce(qdxctl, dir, nullptr);
        std::fprintf(out, "%.6f %.6f %.0f %.0f %.0f\n", r.seconds, r.cpuSeconds, r.maxRssBytes,
                     r.outputBytes, r.found);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

std::vector<std::pair<std::string, double>> Extras(const Measured& m, double Run::*field) {
    const Spread s = m.Of(field);
    return {{"min", s.min},
            {"median", s.median},
            {"max", s.max},
            {"found", m.Of(&Run::found).median},
            {"output_bytes", m.Of(&Run::outputBytes).median},
            {"cpu_s", m.Of(&Run::cpuSeconds).median},
            {"runs", static_cast<double>(m.runs.size())}};
}

std::string SpreadText(const Spread& s, double scale) {
    return "min/median/max " + Format(s.min / scale) + "/" + Format(s.median / scale) + "/" +
           Format(s.max / scale);
}

void ReportBox(const Setup& s, const std::string& dir, std::size_t n) {
    const Measured distinct = Measure(s, dir, n, false);
    const Measured box = Measure(s, dir, n, true);
    const std::string what = std::to_string(n) + " cameras on one address";
    const double mib = 1048576.0;
    qdx::bench::Figure memory;
    memory.name = "qdxctl search, " + what + ": max RSS";
    memory.value = box.Of(&Run::maxRssBytes).median / mib;
    memory.unit = "MiB";
    memory.baseline = distinct.Of(&Run::maxRssBytes).median / mib;
    memory.baselineUnit = "MiB";
    memory.baselineWhat = std::to_string(n) + " cameras on as many addresses";
    memory.goal = "ratio <= 3";
    memory.met = memory.Ratio() <= 3;
    memory.note = SpreadText(box.Of(&Run::maxRssBytes), mib) + " MiB; output " +
                  Format(box.Of(&Run::outputBytes).median / mib) + " MiB against " +
                  Format(distinct.Of(&Run::outputBytes).median / mib) + " MiB";
    memory.extra = Extras(box, &Run::maxRssBytes);
    qdx::bench::Report(memory);

    qdx::bench::Figure time;
    time.name = "qdxctl search, " + what + ": wall time";
    time.value = box.Of(&Run::seconds).median;
    time.unit = "s";
    time.baseline = distinct.Of(&Run::seconds).median;
    time.baselineUnit = "s";
    time.baselineWhat = memory.baselineWhat;
    time.goal = "ratio <= 1.5";
    time.met = time.Ratio() <= 1.5;
    time.note = SpreadText(box.Of(&Run::seconds), 1) + " s; CPU " +
                Format(box.Of(&Run::cpuSeconds).median) + " s against " +
                Format(distinct.Of(&Run::cpuSeconds).median) + " s";
    time.extra = Extras(box, &Run::seconds);
    qdx::bench::Report(time);
}

void ReportScale(const Setup& s, const std::string& dir, std::size_t n, const Measured& empty) {
    const Measured m = Measure(s, dir, n, false);
    const double fixed = empty.Of(&Run::maxRssBytes).median;
    const double found = std::max(1.0, m.Of(&Run::found).median);
    qdx::bench::Figure memory;
    memory.name = "qdxctl search, " + std::to_string(n) + " cameras: memory per camera";
    memory.value = (m.Of(&Run::maxRssBytes).median - fixed) / found / 1024.0;
    memory.unit = "KiB";
    memory.baseline = static_cast<double>(sizeof(DeviceInfo)) / 1024.0;
    memory.baselineUnit = "KiB";
    memory.baselineWhat = "one camera's record as sent";
    memory.goal = "<= 1.5 KiB";
    memory.met = memory.value <= 1.5;
    memory.note = "max RSS " + SpreadText(m.Of(&Run::maxRssBytes), 1048576.0) + " MiB, less " +
                  Format(fixed / 1048576.0) + " MiB of a search nobody answers; " + Format(found) +
                  " cameras listed";
    memory.extra = Extras(m, &Run::maxRssBytes);
    qdx::bench::Report(memory);

    qdx::bench::Figure time;
    time.name = "qdxctl search, " + std::to_string(n) + " cameras: wall time";
    time.value = m.Of(&Run::seconds).median;
    time.unit = "s";
    time.baseline = empty.Of(&Run::seconds).median;
    time.baselineUnit = "s";
    time.baselineWhat = "a search nobody answers";
    time.note = SpreadText(m.Of(&Run::seconds), 1) + " s; CPU " +
                Format(m.Of(&Run::cpuSeconds).median) + " s";
    time.extra = Extras(m, &Run::seconds);
    qdx::bench::Report(time);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "measure") {
        return MeasureHere(argv[2], std::atoi(argv[3]), argv[4]);
    }
    Setup setup;
    std::vector<std::size_t> box{4000, 20000};
    std::vector<std::size_t> scale{1000, 10000, 50000};
    CLI::App app("qdxctl search from the outside: a box on one address, and memory per camera.",
                 "search_bench");
    app.add_option("QDXCTL", setup.qdxctl, "the qdxctl to run")->required();
    app.add_option("QDXSIM", setup.qdxsim, "the qdxsim of the fleets")->required();
    app.add_option("ROOT", setup.root, "the source tree (its tests/fleet_net.sh)")->required();
    app.add_option("RUNS", setup.runs, "runs of each case")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    app.add_option("--box", box, "cameras on one address, against as many on their own (0: none)");
    app.add_option("--scale", scale,
                   "cameras on their own addresses, for memory per camera (0: none)");
    qdx::bench::ParseArguments(app, argc, argv);
    if (::geteuid() != 0) {
        Fail("needs root: the namespace harness creates network namespaces");
    }
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        Fail("cannot find this program");
    }
    setup.self = self;
    char dir[] = "/tmp/qdx_search_XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        Fail("no temporary directory");
    }
    // 0 leaves a part out ("--box 0").
    std::erase(box, 0);
    std::erase(scale, 0);
    for (const std::size_t n : box) {
        ReportBox(setup, dir, n);
    }
    if (!scale.empty()) {
        const Measured empty = Measure(setup, dir, 0, false);
        for (const std::size_t n : scale) {
            ReportScale(setup, dir, n, empty);
        }
    }
    for (const char* f : {"/out", "/err", "/runs"}) {
        std::remove((std::string(dir) + f).c_str());
    }
    ::rmdir(dir);
    return 0;
}
