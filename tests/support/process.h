// Runs a program as a child process (never through a shell) and collects what
// it wrote: for the command-line tests and for the namespace set-up.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qdx::test {

struct ProcessResult {
    int exitCode = -1;  // -1: could not start, killed by a signal, or timed out
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with its arguments; kills it after timeout.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// True when the program ran and exited with 0.
bool RunQuietly(const std::vector<std::string>& argv);

}  // namespace qdx::test
