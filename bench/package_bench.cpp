// The package check on a large package: the rate of VerifyPackage on the file
// against the simplest correct reader of the same file (pread 64 KiB pieces,
// zlib's crc32 over them, compared with the header's), measured in the same
// run; beside it zlib's crc32 over the bytes already in memory, which no
// reader of the file reaches even from the page cache: the limit, not the goal.
// And the peak resident memory of a fresh process that does nothing but the
// check. The check and the baselines take turns, RUNS times, so that all meet
// the same load of the machine; the best of each counts. The file should be in
// the page cache (just written).
//   package_bench FILE [RUNS]          (default 5 runs)
//   package_bench --check-only FILE    (the measured child: seconds, peak bytes)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_report.h"
#include "package/package.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using qdx::bench::Fail;
using qdx::bench::Format;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The child: the check alone, so its peak resident memory is the check's (and
// the process's own, a few MiB of code and libraries).
double TimedCheck(const char* path) {
    const auto t0 = Clock::now();
    const qdx::package::PackageVerdict v = qdx::package::VerifyPackage(path);
    const double seconds = Seconds(Clock::now() - t0);
    if (!v.Valid()) {
        Fail(std::string(path) + " is not valid: " + qdx::package::PackageMessage(v.check));
    }
    return seconds;
}

// Only the reading part of the check: the file through a 64 KiB piece, no CRC.
double ReadOnlySeconds(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(std::string("cannot open ") + path);
    }
    std::vector<unsigned char> piece(64 * 1024);
    const auto t0 = Clock::now();
    off_t at = 0;
    for (ssize_t n; (n = ::pread(fd, piece.data(), piece.size(), at)) > 0;) {
        at += n;
    }
    const double seconds = Seconds(Clock::now() - t0);
    ::close(fd);
    return seconds;
}

// The simplest correct reader: pread pieces of 64 KiB after the header, crc32
// each, and compare with the header's CRC of the data.
double PreadCrcSeconds(const char* path, uLong expected) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(std::string("cannot open ") + path);
    }
    std::vector<unsigned char> piece(64 * 1024);
    const auto t0 = Clock::now();
    uLong crc = ::crc32(0L, Z_NULL, 0);
    auto at = static_cast<off_t>(qdx::package::kHeaderSize);
    for (ssize_t n; (n = ::pread(fd, piece.data(), piece.size(), at)) > 0;) {
        crc = ::crc32_z(crc, piece.data(), static_cast<std::size_t>(n));
        at += n;
    }
    const double seconds = Seconds(Clock::now() - t0);
    ::close(fd);
    if (crc != expected) {
        Fail("the pread reader's crc32 disagrees with the package header");
    }
    return seconds;
}

int CheckOnly(const char* path) {
    const double seconds = TimedCheck(path);
    std::printf("%.9f %.0f\n", seconds, qdx::bench::PeakResidentBytes());
    return 0;
}

struct Checked {
    double seconds = 0;
    double peakBytes = 0;
};

Checked RunCheckChild(const char* self, const char* path) {
    int out[2];
    if (::pipe(out) != 0) {
        Fail("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--check-only"),
                    const_cast<char*>(path), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        Fail("cannot start the check");
    }
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Checked c;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %lf", &c.seconds, &c.peakBytes) != 2) {
        Fail("the check failed");
    }
    return c;
}

std::vector<unsigned char> ReadWhole(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        Fail(std::string("cannot open ") + path);
    }
    std::vector<unsigned char> all(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < all.size()) {
        const ssize_t n = ::read(fd, all.data() + done, all.size() - done);
        if (n <= 0) {
            Fail(std::string("cannot read ") + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--check-only") {
        return CheckOnly(argv[2]);
    }
    std::string file;
    int runs = 5;
    CLI::App app("The package check on a large package against a pread + crc32 reader.",
                 "package_bench");
    app.add_option("FILE", file, "the package checked")->required();
    app.add_option("RUNS", runs, "best of this many runs")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    qdx::bench::ParseArguments(app, argc, argv);
    const char* path = file.c_str();

    // /proc/self/exe: this very program, wherever it was started from.
    const Checked alone = RunCheckChild("/proc/self/exe", path);

    const std::vector<unsigned char> all = ReadWhole(path);
    if (all.size() < qdx::package::kHeaderSize) {
        Fail("too short for a package");
    }
    const unsigned char* data = all.data() + qdx::package::kHeaderSize;
    const std::size_t length = all.size() - qdx::package::kHeaderSize;
    const qdx::package::PackageHeader header =
        qdx::package::DecodePackageHeader(std::span<const std::uint8_t, qdx::package::kHeaderSize>(
            all.data(), qdx::package::kHeaderSize));
    double checkBest = alone.seconds;
    double readBest = 1e30;
    double preadCrcBest = 1e30;
    double crcBest = 1e30;
    uLong crc = 0;
    for (int r = 0; r < runs; ++r) {
        checkBest = std::min(checkBest, TimedCheck(path));
        readBest = std::min(readBest, ReadOnlySeconds(path));
        preadCrcBest = std::min(preadCrcBest, PreadCrcSeconds(path, header.dataCrc));
        const auto t0 = Clock::now();
        crc = ::crc32_z(::crc32(0L, Z_NULL, 0), data, length);
        crcBest = std::min(crcBest, Seconds(Clock::now() - t0));
    }
    if (crc != header.dataCrc) {
        Fail("zlib's crc32 disagrees with the package header");
    }

    const auto bytes = static_cast<double>(all.size());
    const auto mib = [](double b) { return b / 1048576.0; };
    qdx::bench::Figure rate;
    rate.name = "package check, " + Format(mib(bytes)) + " MiB package: VerifyPackage";
    rate.value = bytes / checkBest / 1e6;
    rate.unit = "MB/s";
    rate.baseline = bytes / preadCrcBest / 1e6;
    rate.baselineUnit = "MB/s";
    rate.baselineWhat = "pread 64 KiB + zlib crc32 loop over the file";
    rate.goal = "ratio >= 0.9";
    rate.met = rate.Ratio() >= 0.9;
    rate.note = "reading alone runs at " + Format(bytes / readBest / 1e6) +
                " MB/s; crc32 over the bytes in memory, the limit no file reader reaches, at " +
                Format(static_cast<double>(length) / crcBest / 1e6) + " MB/s";
    rate.extra = {{"package_bytes", bytes},        {"verify_s", checkBest},
                  {"pread_crc32_s", preadCrcBest}, {"crc32_s", crcBest},
                  {"read_only_s", readBest},       {"runs", runs}};
    qdx::bench::Report(rate);

    qdx::bench::Figure limit = rate;
    limit.name = "package check, " + Format(mib(bytes)) + " MiB package: VerifyPackage vs memory";
    limit.baseline = static_cast<double>(length) / crcBest / 1e6;
    limit.baselineWhat = "zlib crc32 over the bytes in memory (the limit)";
    limit.goal.clear();
    limit.met.reset();
    limit.note = "a read from the page cache costs a copy the in-memory figure does not";
    limit.extra.clear();
    qdx::bench::Report(limit);

    qdx::bench::Figure memory;
    memory.name = "package check, " + Format(mib(bytes)) + " MiB package: peak resident";
    memory.value = mib(alone.peakBytes);
    memory.unit = "MiB";
    memory.baseline = mib(bytes);
    memory.baselineUnit = "MiB";
    memory.baselineWhat = "the package, read whole";
    memory.goal = "<= 16 MiB";
    memory.met = memory.value <= 16;
    memory.note = "the whole checking process: the 64 KiB piece, code and libraries";
    memory.extra = {{"peak_resident_bytes", alone.peakBytes}};
    qdx::bench::Report(memory);
    return 0;
}
