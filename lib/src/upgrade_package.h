// The package of one upgrade request, taken at the call: every camera of the
// request receives exactly these bytes, whatever happens to the file on disk
// afterwards (replaced, rewritten in place, truncated, deleted).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/unique_fd.h"

namespace qdx {

struct UpgradePackage {
    // Content that can no longer change, read by offset (pread) by every
    // sender at once; empty when the package could not be taken.
    base::UniqueFd fd;
    std::uint64_t size = 0;
    // errno of the open, or of the copy, when fd is empty.
    int error = 0;
    // The same content mapped for reading, when it could be: every sender
    // sends straight from it, without a read (and its page locks) per piece.
    // Null when not mapped (an empty package, or no room): then pread.
    const std::uint8_t* bytes = nullptr;
#ifdef _WIN32
    // Windows: the content copied into this process's memory at the call,
    // which bytes points into (there is no sealed memory to map).
    std::vector<std::uint8_t> copy;
#endif

    UpgradePackage() = default;
    UpgradePackage(const UpgradePackage&) = delete;
    UpgradePackage& operator=(const UpgradePackage&) = delete;
    ~UpgradePackage();
};

// Opens the file at path once. A file whose content is sealed (the checked
// snapshot the programs hand over) is used as it is; any other is copied into
// sealed memory of the library's own first, so that all cameras get the
// bytes the file held at the call.
std::shared_ptr<const UpgradePackage> TakeUpgradePackage(const char* path);

}  // namespace qdx
