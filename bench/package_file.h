// The package file the upgrade benchmarks send: a valid header over a body of
// a fixed pattern, written as dir/a.bom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_report.h"
#include "package/package.h"

namespace qdx::bench {

// Writes a package of `bytes` bytes, its header included, to dir/a.bom and
// gives its path; aborts when it cannot be written.
inline std::string WritePackage(const char* dir, std::size_t bytes) {
    const std::string path = std::string(dir) + "/a.bom";
    std::vector<std::uint8_t> data(bytes - qdx::package::kHeaderSize);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    }
    const auto h = qdx::package::EncodePackageHeader(qdx::package::MakePackageHeader(data));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(h.data(), 1, h.size(), f) != h.size() ||
        std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        Fail("cannot write " + path);
    }
    return path;
}

}  // namespace qdx::bench
