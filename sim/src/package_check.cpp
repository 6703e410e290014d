#include "sim/package_check.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace qdx::sim {

bool PutPackageVersion(package::PackageHeader& header, std::string_view version) {
    if (version.size() >= kVersionSlot) {
        return false;
    }
    std::memcpy(header.reserved2.data(), version.data(), version.size());
    std::memset(header.reserved2.data() + version.size(), 0, kVersionSlot - version.size());
    return true;
}

PackageCheck CheckPackage(std::span<const std::uint8_t> package) {
    if (package.size() < kPackageHeaderSize) {
        return {};
    }
    const auto data = package.subspan(kPackageHeaderSize);
    return CheckPackage(package.first<kPackageHeaderSize>(), data.size(),
                        package::PackageCrc32(data.data(), data.size()));
}

PackageCheck CheckPackage(std::span<const std::uint8_t, kPackageHeaderSize> headerBytes,
                          std::uint64_t dataLength, std::uint32_t dataCrc) {
    PackageCheck result;
    const package::PackageHeader header = package::DecodePackageHeader(headerBytes);
    if (header.dataLength != dataLength || dataCrc != header.dataCrc) {
        return result;
    }
    result.ok = true;
    if (std::optional<std::string> named = package::VersionSlotText(header)) {
        result.version = std::move(*named);
    } else {
        char v[16];
        std::snprintf(v, sizeof v, "V%08X", header.dataCrc);
        result.version = v;
    }
    return result;
}

}  // namespace qdx::sim
