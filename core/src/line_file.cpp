#include "core/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace qdx::core {
namespace {

#ifdef _WIN32
using Offset = long long;
int OpenForAppend(const std::string& path) {
    return ::_open(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}
bool Lock(int fd) {
    OVERLAPPED o{};
    return ::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), LOCKFILE_EXCLUSIVE_LOCK, 0,
                        MAXDWORD, MAXDWORD, &o) != 0;
}
Offset SizeOf(int fd) {
    return ::_lseeki64(fd, 0, SEEK_END);
}
bool ReadLastByte(int fd, Offset size, char* c) {
    return ::_lseeki64(fd, size - 1, SEEK_SET) == size - 1 && ::_read(fd, c, 1) == 1;
}
long long WriteAt(int fd, Offset at, const char* data, std::size_t n) {
    if (::_lseeki64(fd, at, SEEK_SET) != at) {
        return -1;
    }
    return ::_write(fd, data, static_cast<unsigned>(n));
}
void TruncateTo(int fd, Offset size) {
    (void)::_chsize_s(fd, size);
}
void CloseFile(int fd) {
    ::_close(fd);
}
#else
using Offset = off_t;
int OpenForAppend(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}
bool Lock(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}
Offset SizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}
bool ReadLastByte(int fd, Offset size, char* c) {
    return ::pread(fd, c, 1, size - 1) == 1;
}
long long WriteAt(int fd, Offset at, const char* data, std::size_t n) {
    ssize_t w;
    do {
        w = ::pwrite(fd, data, n, at);
    } while (w < 0 && errno == EINTR);
    return w;
}
void TruncateTo(int fd, Offset size) {
    (void)::ftruncate(fd, size);
}
void CloseFile(int fd) {
    ::close(fd);
}
#endif

}  // namespace

bool MakeFolders(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
            if (!MakeDirectory(dir.substr(0, i))) {
                return false;
            }
        }
    }
    return true;
}

std::string AppendWholeLine(const std::string& path, std::string_view line) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
        return path.substr(0, slash) + ": " + std::strerror(errno);
    }
    const int fd = OpenForAppend(path);
    if (fd < 0) {
        return path + ": " + std::strerror(errno);
    }
    std::string why;
    // The lock is the file's own and goes with the descriptor: every writer
    // of ours takes it, so the size read below stays the end until the write.
    if (!Lock(fd)) {
        why = path + ": " + std::strerror(errno);
        CloseFile(fd);
        return why;
    }
    const Offset size = SizeOf(fd);
    if (size < 0) {
        why = path + ": " + std::strerror(errno);
        CloseFile(fd);
        return why;
    }
    std::string whole;
    char last = '\n';
    if (size > 0 && ReadLastByte(fd, size, &last) && last != '\n') {
        whole += '\n';
    }
    whole.append(line);
    whole += '\n';
    const long long wrote = WriteAt(fd, size, whole.data(), whole.size());
    if (wrote != static_cast<long long>(whole.size())) {
        why = path + ": " + (wrote < 0 ? std::strerror(errno) : "No space left on device");
        TruncateTo(fd, size);
    }
    CloseFile(fd);
    return why;
}

}  // namespace qdx::core
