#include "upgrade_package.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "package/snapshot.h"

namespace qdx {

namespace {
// The wire's length is 32-bit: a longer file goes out cut to it, as a header
// can announce no more. One byte more is kept so the cut is the same as if the
// file were read from disk.
constexpr std::uint64_t kMaxPackage = (std::uint64_t{1} << 32) + 1;
}  // namespace

#ifdef _WIN32
UpgradePackage::~UpgradePackage() = default;

// Windows: the whole file is read into memory once at the call, and every
// sender sends from that copy (the programs' checked snapshot is a file no
// other program can write while it is held).
std::shared_ptr<const UpgradePackage> TakeUpgradePackage(const char* path) {
    auto pkg = std::make_shared<UpgradePackage>();
    const int file = package::OpenRegularFile(path != nullptr ? path : "");
    if (file < 0) {
        pkg->error = errno;
        return pkg;
    }
    std::vector<std::uint8_t> piece(64 * 1024);
    for (;;) {
        const auto want = static_cast<unsigned>(
            std::min<std::uint64_t>(piece.size(), kMaxPackage - pkg->copy.size()));
        if (want == 0) {
            break;
        }
        const int got = ::_read(file, piece.data(), want);
        if (got < 0) {
            pkg->error = errno;
            pkg->copy.clear();
            ::_close(file);
            return pkg;
        }
        if (got == 0) {
            break;
        }
        pkg->copy.insert(pkg->copy.end(), piece.begin(), piece.begin() + got);
    }
    pkg->fd.Reset(file);
    pkg->size = pkg->copy.size();
    pkg->bytes = pkg->copy.data();
    return pkg;
}
#else
UpgradePackage::~UpgradePackage() {
    if (bytes != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(bytes), static_cast<std::size_t>(size));
    }
}

std::shared_ptr<const UpgradePackage> TakeUpgradePackage(const char* path) {
    auto pkg = std::make_shared<UpgradePackage>();
    const int file = package::OpenRegularFile(path != nullptr ? path : "");
    if (file < 0) {
        pkg->error = errno;
        return pkg;
    }
    int content = file;
    if (!package::IsSealed(file)) {
        content = package::SealedCopy(file, kMaxPackage);
        const int copyError = errno;
        ::close(file);
        if (content < 0) {
            pkg->error = copyError;
            return pkg;
        }
    }
    const off_t end = ::lseek(content, 0, SEEK_END);
    if (end < 0) {
        pkg->error = errno;
        ::close(content);
        return pkg;
    }
    pkg->fd.Reset(content);
    pkg->size = static_cast<std::uint64_t>(end);
    if (pkg->size > 0) {
        // Sealed against writes, so a shared read-only mapping sees exactly
        // what was taken, and nobody can change it under the senders.
        void* map =
            ::mmap(nullptr, static_cast<std::size_t>(pkg->size), PROT_READ, MAP_SHARED, content, 0);
        if (map != MAP_FAILED) {
            pkg->bytes = static_cast<const std::uint8_t*>(map);
        }
    }
    return pkg;
}

#endif

}  // namespace qdx
