#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "base/unique_fd.h"

extern char** environ;

namespace qdx::test {
using base::UniqueFd;

ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return result;
    }
    UniqueFd outRead{outPipe[0]}, outWrite{outPipe[1]};
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        return result;
    }
    UniqueFd errRead{errPipe[0]}, errWrite{errPipe[1]};

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    outWrite.Close();
    errWrite.Close();
    if (spawned != 0) {
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

bool RunQuietly(const std::vector<std::string>& argv) {
    return RunProcess(argv).exitCode == 0;
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv,
                               const ProcessOptions& options) {
    int outPipe[2];
    int errPipe[2];
    if (argv.empty() || ::pipe2(outPipe, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return;
    }
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls, as other threads may hold locks.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        env[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : options.env) {
        env[entry.substr(0, entry.find('='))] = entry;
    }
    std::vector<std::string> envText;
    for (const auto& [name, entry] : env) {
        envText.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args(argv);
    std::vector<char*> argp;
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    // The program as posix_spawnp would find it.
    std::string path = args[0];
    if (path.find('/') == std::string::npos) {
        const char* dirs = std::getenv("PATH");
        std::string list = dirs != nullptr ? dirs : "/usr/bin:/bin";
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t colon = std::min(list.find(':', at), list.size());
            const std::string candidate = list.substr(at, colon - at) + "/" + args[0];
            if (::access(candidate.c_str(), X_OK) == 0) {
                path = candidate;
                break;
            }
            at = colon + 1;
        }
    }
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const long long limit = options.fileSizeLimit;
    const bool ownGroup = options.ownGroup;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ownGroup) {
            ::setpgid(0, 0);
        }
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        if (limit >= 0) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, nullptr);
            const rlimit lim{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        ::execve(path.c_str(), argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return;
    }
    if (ownGroup) {
        ::setpgid(pid, pid);  // also here: a signal may come before the child runs
    }
    pid_ = pid;
    ownGroup_ = ownGroup;
    reader_ = std::thread([this, outFd = outPipe[0], errFd = errPipe[0]] { Read(outFd, errFd); });
}

RunningProcess::~RunningProcess() {
    if (pid_ > 0 && !waited_) {
        Signal(SIGKILL);
        Wait(std::chrono::seconds(10));
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

void RunningProcess::Read(int outFd, int errFd) {
    UniqueFd outRead{outFd}, errRead{errFd};
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    std::lock_guard lock(mu_);
                    (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
                } else {
                    fds[i].fd = -1;
                    --open;
                }
                changed_.notify_all();
            }
        }
    }
    std::lock_guard lock(mu_);
    closed_ = true;
    changed_.notify_all();
}

std::string RunningProcess::Out() const {
    std::lock_guard lock(mu_);
    return out_;
}

std::string RunningProcess::Err() const {
    std::lock_guard lock(mu_);
    return err_;
}

bool RunningProcess::WaitForOutput(const std::function<bool(const std::string&)>& condition,
                                   std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return condition(out_) || closed_; }) &&
           condition(out_);
}

void RunningProcess::Signal(int sig) const {
    if (pid_ > 0 && !waited_) {
        ::kill(ownGroup_ ? -pid_ : pid_, sig);
    }
}

ProcessResult RunningProcess::Wait(std::chrono::milliseconds timeout) {
    ProcessResult result;
    if (pid_ <= 0) {
        return result;
    }
    if (!waited_) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR)) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                result.timedOut = true;
                ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        waited_ = true;
        if (!result.timedOut && WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
        timedOut_ = result.timedOut;
        exitCode_ = result.exitCode;
        signal_ = result.signal;
    } else {
        result.timedOut = timedOut_;
        result.exitCode = exitCode_;
        result.signal = signal_;
    }
    if (reader_.joinable()) {
        reader_.join();  // the output ends with the child (grandchildren aside)
    }
    result.out = Out();
    result.err = Err();
    return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                         std::chrono::milliseconds timeout) {
    RunningProcess p(argv, options);
    if (!p.Started()) {
        return {};
    }
    return p.Wait(timeout);
}

}  // namespace qdx::test
