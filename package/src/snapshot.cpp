// What the snapshot does alike on every system; the copy itself is
// snapshot_posix.cpp's or snapshot_win.cpp's.
#include <cerrno>

#include "base/files.h"
#include "package/snapshot.h"

namespace qdx::package {

PackageSnapshot& PackageSnapshot::operator=(PackageSnapshot&& other) noexcept {
    if (this != &other) {
        fd_.Reset();
#ifdef _WIN32
        temp_ = std::move(other.temp_);
#endif
        fd_ = std::move(other.fd_);
        error_ = other.error_;
        openFailed_ = other.openFailed_;
        size_ = other.size_;
    }
    return *this;
}

PackageSnapshot PackageSnapshot::Adopt(int fd) {
    PackageSnapshot s;
    base::UniqueFd owned(fd);
    const long long size = owned ? base::FileSize(owned.Get()) : -1;
    if (size < 0) {
        s.error_ = owned ? errno : EBADF;
        return s;
    }
    s.fd_ = std::move(owned);
    s.size_ = static_cast<std::uint64_t>(size);
    return s;
}

}  // namespace qdx::package
