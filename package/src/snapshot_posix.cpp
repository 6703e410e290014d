// The package snapshot on Linux: a sealed memfd.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "package/snapshot.h"

namespace qdx::package {
namespace {

constexpr unsigned kContentSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

// Writes all of bytes, going on after a signal; false with errno set.
bool WriteAll(int to, const char* bytes, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const ssize_t w = ::write(to, bytes + done, count - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w < 0) {
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Copies through a buffer where the kernel cannot copy between the two.
bool CopyByReading(int from, int to, off_t offset, std::uint64_t limit) {
    char buf[64 * 1024];
    while (static_cast<std::uint64_t>(offset) < limit) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(sizeof buf, limit - static_cast<std::uint64_t>(offset)));
        const long got = base::ReadFileAt(from, buf, want, static_cast<std::uint64_t>(offset));
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAll(to, buf, static_cast<std::size_t>(got))) {
            return false;
        }
        offset += got;
    }
    return true;
}

// Copies fd's content from its first byte into copy, up to maxBytes.
bool CopyContent(int fd, int copy, std::uint64_t maxBytes) {
    // Up to the end of the file as it is while we read it, not as it was when
    // its length was taken: what is copied is then checked, whatever it is.
    off_t offset = 0;
    while (static_cast<std::uint64_t>(offset) < maxBytes) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(
            std::uint64_t{1} << 30, maxBytes - static_cast<std::uint64_t>(offset)));
        const ssize_t n = ::sendfile(copy, fd, &offset, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
            return CopyByReading(fd, copy, offset, maxBytes);
        }
        if (n <= 0) {
            return n == 0;
        }
    }
    return true;
}

}  // namespace

bool IsSealed(int fd) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (static_cast<unsigned>(seals) & kContentSeals) == kContentSeals;
}

int SealedCopy(int fd, std::uint64_t maxBytes) {
    base::UniqueFd copy(::memfd_create("qdx-package", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!copy) {
        return -1;
    }
    if (!CopyContent(fd, copy.Get(), maxBytes) ||
        ::fcntl(copy.Get(), F_ADD_SEALS, kContentSeals | F_SEAL_SEAL) != 0) {
        const int saved = errno;
        copy.Reset();
        errno = saved;
        return -1;
    }
    return copy.Release();
}

PackageSnapshot PackageSnapshot::Take(const std::string& path) {
    PackageSnapshot s;
    const base::UniqueFd file(base::OpenRegularFile(path));
    if (!file) {
        s.error_ = errno;
        s.openFailed_ = true;
        return s;
    }
    const int copy = SealedCopy(file.Get(), kMaxPackageFileBytes);
    if (copy < 0) {
        s.error_ = errno;
        return s;
    }
    return Adopt(copy);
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
