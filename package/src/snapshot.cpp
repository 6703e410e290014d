#include "package/snapshot.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace qdx::package {
namespace {

// As on other systems: at most 4 GiB and one byte.
constexpr std::uint64_t kMaxSnapshot = (std::uint64_t{1} << 32) + 1;

void CloseKeepingErrno(int fd) {
    const int saved = errno;
    ::_close(fd);
    errno = saved;
}

}  // namespace

TempFileName::~TempFileName() {
    if (!path.empty()) {
        ::DeleteFileA(path.c_str());
    }
}

TempFileName::TempFileName(TempFileName&& other) noexcept : path(std::move(other.path)) {
    other.path.clear();
}

TempFileName& TempFileName::operator=(TempFileName&& other) noexcept {
    if (this != &other) {
        if (!path.empty()) {
            ::DeleteFileA(path.c_str());
        }
        path = std::move(other.path);
        other.path.clear();
    }
    return *this;
}

int OpenRegularFile(const std::string& path) {
    // Binary, else the bytes would pass through the text mode's line-end
    // translation; not inherited by programs started later.
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        return -1;
    }
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        errno = (st.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

// Windows has no sealed memory a path can name: the copy is a temporary file
// that this process holds open with no write and no delete sharing, so no
// other program (nor this one) can open it to change, rename or delete it
// while the snapshot lives. Readers open it by Path(); it is deleted with the
// snapshot.
PackageSnapshot PackageSnapshot::Take(const std::string& path) {
    PackageSnapshot s;
    const int file = OpenRegularFile(path);
    if (file < 0) {
        s.error_ = errno;
        s.openFailed_ = true;
        return s;
    }
    char dir[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    if (::GetTempPathA(sizeof dir, dir) == 0 || ::GetTempFileNameA(dir, "qdx", 0, name) == 0) {
        ::_close(file);
        s.error_ = EIO;
        return s;
    }
    TempFileName temp;
    temp.path = name;
    HANDLE h = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ::_close(file);
        s.error_ = EACCES;
        return s;
    }
    const int copy = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (copy < 0) {
        ::CloseHandle(h);
        ::_close(file);
        s.error_ = EMFILE;
        return s;
    }
    // Up to the end of the file as it is while it is read: what is copied is
    // then checked, whatever it is.
    std::uint64_t done = 0;
    std::vector<char> buf(64 * 1024);
    bool ok = true;
    while (done < kMaxSnapshot) {
        const auto want =
            static_cast<unsigned>(std::min<std::uint64_t>(buf.size(), kMaxSnapshot - done));
        const int got = ::_read(file, buf.data(), want);
        if (got < 0) {
            s.error_ = errno;
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        for (int w = 0; w < got;) {
            const int n = ::_write(copy, buf.data() + w, static_cast<unsigned>(got - w));
            if (n <= 0) {
                s.error_ = n < 0 ? errno : EIO;
                ok = false;
                break;
            }
            w += n;
        }
        if (!ok) {
            break;
        }
        done += static_cast<std::uint64_t>(got);
    }
    ::_close(file);
    if (!ok || ::_lseeki64(copy, 0, SEEK_SET) < 0) {
        ::_close(copy);
        if (s.error_ == 0) {
            s.error_ = EIO;
        }
        return s;
    }
    s.fd_.Reset(copy);
    s.size_ = done;
    s.temp_ = std::move(temp);
    return s;
}

PackageSnapshot PackageSnapshot::Adopt(int fd) {
    PackageSnapshot s;
    struct _stat64 st {};
    if (fd < 0 || ::_fstat64(fd, &st) != 0) {
        s.error_ = fd < 0 ? EBADF : errno;
        if (fd >= 0) {
            ::_close(fd);
        }
        return s;
    }
    s.fd_.Reset(fd);
    s.size_ = static_cast<std::uint64_t>(st.st_size);
    return s;
}

std::string PackageSnapshot::Path() const {
    return fd_.Valid() ? temp_.path : std::string();
}

}  // namespace qdx::package

#else

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace qdx::package {
namespace {

constexpr unsigned kContentSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

// A package is at most 4 GiB (its length is 32-bit on the wire); one byte
// more is kept so that a longer file still fails the length check.
constexpr std::uint64_t kMaxSnapshot = (std::uint64_t{1} << 32) + 1;

void CloseKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// Copies through a buffer where the kernel cannot copy between the two.
bool CopyByReading(int from, int to, off_t offset, std::uint64_t limit) {
    char buf[64 * 1024];
    while (static_cast<std::uint64_t>(offset) < limit) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(sizeof buf, limit - static_cast<std::uint64_t>(offset)));
        const ssize_t got = ::pread(from, buf, want, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t w = ::write(to, buf + done, static_cast<std::size_t>(got - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                return false;
            }
            done += w;
        }
        offset += got;
    }
    return true;
}

}  // namespace

int OpenRegularFile(const std::string& path) {
    // Non-blocking, so that a named pipe cannot hold the caller in open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

bool IsSealed(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (static_cast<unsigned>(seals) & kContentSeals) == kContentSeals;
}

int SealedCopy(int fd, std::uint64_t maxBytes) {
    const int copy = ::memfd_create("qdx-package", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) {
        return -1;
    }
    // Up to the end of the file as it is while we read it, not as it was when
    // its length was taken: what is copied is then checked, whatever it is.
    off_t offset = 0;
    bool ok = true;
    while (static_cast<std::uint64_t>(offset) < maxBytes) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(
            std::uint64_t{1} << 30, maxBytes - static_cast<std::uint64_t>(offset)));
        const ssize_t n = ::sendfile(copy, fd, &offset, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
            ok = CopyByReading(fd, copy, offset, maxBytes);
            break;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
    }
    if (!ok || ::fcntl(copy, F_ADD_SEALS, kContentSeals | F_SEAL_SEAL) != 0) {
        CloseKeepingErrno(copy);
        return -1;
    }
    return copy;
}

PackageSnapshot PackageSnapshot::Take(const std::string& path) {
    PackageSnapshot s;
    const int file = OpenRegularFile(path);
    if (file < 0) {
        s.error_ = errno;
        s.openFailed_ = true;
        return s;
    }
    const int copy = SealedCopy(file, kMaxSnapshot);
    if (copy < 0) {
        s.error_ = errno;
        ::close(file);
        return s;
    }
    ::close(file);
    return Adopt(copy);
}

PackageSnapshot PackageSnapshot::Adopt(int fd) {
    PackageSnapshot s;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        s.error_ = fd < 0 ? EBADF : errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return s;
    }
    s.fd_.Reset(fd);
    s.size_ = static_cast<std::uint64_t>(st.st_size);
    return s;
}

std::string PackageSnapshot::Path() const {
    if (!fd_.Valid()) {
        return std::string();
    }
    char p[32];
    std::snprintf(p, sizeof p, "/proc/self/fd/%d", fd_.Get());
    return p;
}

}  // namespace qdx::package

#endif
