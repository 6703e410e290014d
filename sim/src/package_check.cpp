#include "package_check.h"

#include <cstdio>
#include <cstring>

#include "package/package.h"

namespace qdx::sim {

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
    const char* text = reinterpret_cast<const char*>(headerBytes.data() + 40);
    const std::size_t len = strnlen(text, 64);
    if (len > 0 && len < 64) {
        result.version.assign(text, len);
    } else {
        char v[16];
        std::snprintf(v, sizeof v, "V%08X", header.dataCrc);
        result.version = v;
    }
    return result;
}

}  // namespace qdx::sim
