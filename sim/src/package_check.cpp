#include "package_check.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "wire/msg_header.h"

namespace qdx::sim {

PackageCheck CheckPackage(std::span<const std::uint8_t> package) {
    PackageCheck result;
    if (package.size() < kPackageHeaderSize) {
        return result;
    }
    const std::uint32_t crc = wire::LoadLe32(package.data() + 4);
    const std::uint32_t length = wire::LoadLe32(package.data() + 36);
    const auto data = package.subspan(kPackageHeaderSize);
    if (length != data.size()) {
        return result;
    }
    uLong actual = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call; feed it in pieces.
    for (std::size_t off = 0; off < data.size();) {
        const std::size_t n = std::min<std::size_t>(data.size() - off, 1u << 30);
        actual = ::crc32(actual, data.data() + off, static_cast<uInt>(n));
        off += n;
    }
    if (static_cast<std::uint32_t>(actual) != crc) {
        return result;
    }
    result.ok = true;
    const char* text = reinterpret_cast<const char*>(package.data() + 40);
    const std::size_t len = strnlen(text, 64);
    if (len > 0 && len < 64) {
        result.version.assign(text, len);
    } else {
        char v[16];
        std::snprintf(v, sizeof v, "V%08X", crc);
        result.version = v;
    }
    return result;
}

}  // namespace qdx::sim
