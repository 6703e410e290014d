#include "bench_report.h"

#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/utf8_text.h"

namespace qdx::bench {
namespace {

using core::JsonString;

std::string Number(double v) {
    if (!std::isfinite(v)) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string Json(const Figure& f) {
    std::string extra;
    for (const auto& [key, value] : f.extra) {
        extra += (extra.empty() ? "" : ",") + JsonString(key) + ":" + Number(value);
    }
    return "{\"figure\":" + JsonString(f.name) + ",\"value\":" + Number(f.value) +
           ",\"unit\":" + JsonString(f.unit) + ",\"baseline\":" + Number(f.baseline) +
           ",\"baseline_unit\":" + JsonString(f.baselineUnit) +
           ",\"baseline_what\":" + JsonString(f.baselineWhat) + ",\"ratio\":" + Number(f.Ratio()) +
           ",\"goal\":" + JsonString(f.goal) +
           ",\"met\":" + (f.met ? (*f.met ? "true" : "false") : "null") +
           ",\"note\":" + JsonString(f.note) + ",\"extra\":{" + extra + "}}";
}

std::string Verdict(const Figure& f) {
    if (!f.met) {
        return "";
    }
    return *f.met ? "met" : "SHORT";
}

void Append(const char* variable, const std::string& line) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

std::string Format(double v) {
    if (!std::isfinite(v)) {
        return "-";
    }
    char text[32];
    const double a = std::fabs(v);
    if (a >= 100 || v == std::round(v)) {
        std::snprintf(text, sizeof text, "%.0f", v);
    } else if (a >= 1) {
        std::snprintf(text, sizeof text, "%.2f", v);
    } else {
        std::snprintf(text, sizeof text, "%.4f", v);
    }
    return text;
}

void Report(const Figure& f) {
    const std::string value = Format(f.value) + " " + f.unit;
    const std::string baseline = Format(f.baseline) + " " + f.baselineUnit;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.3g", f.Ratio());
    std::string line = f.name + ": " + value + " | baseline " + baseline + " (" + f.baselineWhat +
                       ") | ratio " + ratio;
    if (!f.goal.empty()) {
        line += " | goal " + f.goal + ": " + Verdict(f);
    }
    if (!f.note.empty()) {
        line += "\n    " + f.note;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);

    Append("QDX_BENCH_JSON", Json(f));
    std::string goal = f.goal.empty() ? "" : f.goal + " (" + Verdict(f) + ")";
    Append("QDX_BENCH_TABLE", "| " + f.name + " | " + value + " | " + baseline + " (" +
                                  f.baselineWhat + ") | " + ratio + " | " + goal + " |");
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

namespace {
double CpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

double ProcessCpuSeconds() {
    return CpuSeconds(RUSAGE_SELF);
}

double ThreadCpuSeconds() {
    return CpuSeconds(RUSAGE_THREAD);
}

double PeakResidentBytes() {
    // VmHWM belongs to the running program image; getrusage's maxrss would
    // also carry the peak of the process this one was spawned from.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) * 1024.0;
        }
    }
    return 0;
}

}  // namespace qdx::bench
