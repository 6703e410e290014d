// The system layer on Linux (and other POSIX systems).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/files.h"
#include "base/system.h"
#include "base/unique_fd.h"

namespace qdx::base {

void FdTraits::Close(int fd) noexcept {
    ::close(fd);
}

void LocalTime(std::time_t when, std::tm* out) {
    ::localtime_r(&when, out);
}

void UtcTime(std::time_t when, std::tm* out) {
    ::gmtime_r(&when, out);
}

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

std::string UserStateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return state;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state";
    }
    return {};
}

bool MakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

void SetEnvironment(const char* name, const char* value) {
    ::setenv(name, value, 1);
}

void UseUtf8Console() {}

std::vector<std::string> UserMessageLanguages() {
    return MessageLanguagesFrom(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

int CurrentThreadId() {
    return static_cast<int>(::gettid());
}

int OpenRegularFile(const char* path, std::uint64_t* size, int* error) {
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    int err = 0;
    if (!fd || ::fstat(fd.Get(), &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (err != 0) {
        *error = err;
        return -1;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    *error = 0;
    return fd.Release();
}

long ReadFileBytes(int fd, void* buffer, std::size_t count) {
    ssize_t got = 0;
    do {
        got = ::read(fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

long ReadFileAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    ssize_t got = 0;
    do {
        got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

long long WriteFileAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
    ssize_t w = 0;
    do {
        w = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    } while (w < 0 && errno == EINTR);
    return w;
}

long long FileSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void TruncateFile(int fd, std::uint64_t size) {
    (void)::ftruncate(fd, static_cast<off_t>(size));
}

void CloseFile(int fd) {
    ::close(fd);
}

int OpenRecordFile(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

bool LockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace qdx::base
