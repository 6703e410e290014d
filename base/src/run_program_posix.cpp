// Running a program and reading its output on POSIX: posix_spawnp and a pipe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/run_program.h"
#include "base/unique_fd.h"

extern char** environ;

namespace qdx::base {
namespace {

// Starts argv with its standard output on out and its standard error on
// /dev/null; its pid, or -1.
pid_t Start(const std::vector<std::string>& argv, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

std::optional<std::string> RunAndRead(const std::vector<std::string>& argv, std::size_t maxBytes) {
    if (argv.empty()) {
        return std::nullopt;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    UniqueFd reader(pipeFds[0]);
    UniqueFd writer(pipeFds[1]);
    const pid_t pid = Start(argv, writer.Get());
    writer.Reset();  // only the program's copy stays open, so its exit ends the reads
    if (pid < 0) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(reader.Get(), buffer, sizeof buffer)) > 0 && out.size() < maxBytes) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    // Closed before the wait: a program with more to say than is read gets
    // EPIPE and ends, instead of waiting on a full pipe for good.
    reader.Reset();
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace qdx::base
