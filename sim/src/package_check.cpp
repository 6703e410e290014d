#include "package_check.h"

#include <cstdio>
#include <cstring>

#include "package/package.h"

namespace qdx::sim {

PackageCheck CheckPackage(std::span<const std::uint8_t> package) {
    PackageCheck result;
    if (package.size() < kPackageHeaderSize) {
        return result;
    }
    const package::PackageHeader header =
        package::DecodePackageHeader(package.first<package::kHeaderSize>());
    const auto data = package.subspan(kPackageHeaderSize);
    if (header.dataLength != data.size() ||
        package::PackageCrc32(data.data(), data.size()) != header.dataCrc) {
        return result;
    }
    result.ok = true;
    const char* text = reinterpret_cast<const char*>(package.data() + 40);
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
