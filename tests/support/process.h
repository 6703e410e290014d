// Runs a program as a child process (never through a shell) and collects what
// it wrote: for the command-line tests and for the namespace set-up.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qdx::test {

struct ProcessResult {
    int exitCode = -1;  // -1: could not start, killed by a signal, or timed out
    int signal = 0;     // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with its arguments; kills it after timeout.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// True when the program ran and exited with 0.
bool RunQuietly(const std::vector<std::string>& argv);

struct ProcessOptions {
    // NAME=VALUE entries set for the child on top of this process's
    // environment (a later one of the same name wins).
    std::vector<std::string> env;
    // >= 0: the child may make no file larger than this many bytes, and
    // SIGXFSZ is ignored in it, so that a write past the limit is cut short
    // and the next one fails, as on a full disk.
    long long fileSizeLimit = -1;
    // The child leads a process group of its own, and a signal goes to the
    // whole group: a wrapper (qdxctl.exe under Wine) with all it started.
    bool ownGroup = false;
};

// A child process that runs while the caller watches it: what it wrote so
// far, a signal sent at a moment of the caller's choosing, then its end.
class RunningProcess {
  public:
    RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    // Kills the child (SIGKILL) if it still runs, and waits for it.
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    std::string Out() const;
    std::string Err() const;
    // Waits until condition(stdout so far) holds, the child closes its output,
    // or the timeout passes; true when the condition held.
    bool WaitForOutput(const std::function<bool(const std::string& out)>& condition,
                       std::chrono::milliseconds timeout);
    void Signal(int sig) const;
    // Waits for the end (SIGKILL after timeout) and gives all it wrote.
    ProcessResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  private:
    void Read(int outFd, int errFd);

    pid_t pid_ = -1;
    bool ownGroup_ = false;
    std::thread reader_;
    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    bool closed_ = false;
    bool waited_ = false;
    bool timedOut_ = false;
    int exitCode_ = -1;
    int signal_ = 0;
};

// RunProcess with options.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace qdx::test
