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

#include "base/files.h"
#include "package/snapshot.h"

namespace qdx {

#ifdef _WIN32
UpgradePackage::~UpgradePackage() = default;

// Windows: the whole file is read into memory once at the call, and every
// sender sends from that copy (the programs' checked snapshot is a file no
// other program can write while it is held).
std::shared_ptr<const UpgradePackage> TakeUpgradePackage(const char* path) {
    auto pkg = std::make_shared<UpgradePackage>();
    base::UniqueFd file(base::OpenRegularFile(path != nullptr ? path : ""));
    if (!file) {
        pkg->error = errno;
        return pkg;
    }
    std::vector<std::uint8_t> piece(64 * 1024);
    for (;;) {
        const auto want = static_cast<unsigned>(std::min<std::uint64_t>(
            piece.size(), package::kMaxPackageFileBytes - pkg->copy.size()));
        if (want == 0) {
            break;
        }
        const long got = base::ReadFileBytes(file.Get(), piece.data(), want);
        if (got < 0) {
            pkg->error = errno;
            pkg->copy.clear();
            return pkg;
        }
        if (got == 0) {
            break;
        }
        pkg->copy.insert(pkg->copy.end(), piece.begin(), piece.begin() + got);
    }
    pkg->fd = std::move(file);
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
    base::UniqueFd content(base::OpenRegularFile(path != nullptr ? path : ""));
    if (!content) {
        pkg->error = errno;
        return pkg;
    }
    if (!package::IsSealed(content.Get())) {
        base::UniqueFd copy(package::SealedCopy(content.Get(), package::kMaxPackageFileBytes));
        if (!copy) {
            pkg->error = errno;
            return pkg;
        }
        content = std::move(copy);
    }
    const off_t end = ::lseek(content.Get(), 0, SEEK_END);
    if (end < 0) {
        pkg->error = errno;
        return pkg;
    }
    const int fd = content.Get();
    pkg->fd = std::move(content);
    pkg->size = static_cast<std::uint64_t>(end);
    if (pkg->size > 0) {
        // Sealed against writes, so a shared read-only mapping sees exactly
        // what was taken, and nobody can change it under the senders.
        void* map =
            ::mmap(nullptr, static_cast<std::size_t>(pkg->size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            pkg->bytes = static_cast<const std::uint8_t*>(map);
        }
    }
    return pkg;
}

#endif

}  // namespace qdx
