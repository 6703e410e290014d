// What every benchmark reports: a figure, the baseline measured in the same
// run, and their ratio. Each figure is one line on stdout; when the driver
// (bench/run_all.sh) sets QDX_BENCH_JSON and QDX_BENCH_TABLE, it is also
// appended there as one JSON object a line and as a row of a Markdown table.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qdx::bench {

struct Figure {
    std::string name;  // what was measured, e.g. "discovery, 1000 cameras, jitter 0 ms"
    double value = 0;
    std::string unit;
    double baseline = 0;
    std::string baselineUnit;
    std::string baselineWhat;  // what the baseline is, in a few words
    std::string goal;          // e.g. "ratio >= 0.8"; empty: none
    std::optional<bool> met;   // whether the goal was reached; empty: no goal
    std::string note;          // why it is short, where it matters
    // More numbers for the JSON record (name, value).
    std::vector<std::pair<std::string, double>> extra;

    double Ratio() const { return baseline != 0 ? value / baseline : 0; }
};

void Report(const Figure& figure);

// A number for people: whole numbers as they are, others to a sensible
// number of digits.
std::string Format(double value);

// CPU time (user + system) this process has used, in seconds: all its
// threads, ended ones too.
double ProcessCpuSeconds();
// The same for the calling thread alone.
double ThreadCpuSeconds();

// Peak resident memory of this program so far (since its exec), in bytes.
double PeakResidentBytes();

// Ends the benchmark: "PROGRAM: WHAT" on stderr, exit status 1.
[[noreturn]] void Fail(const std::string& what);

}  // namespace qdx::bench
