// VerifyPackage on any file contents. The bytes go into an in-memory file
// (memfd) that VerifyPackage opens by path like any package, so it runs as
// the program runs it. Checked against a direct reading of the format, with a
// CRC-32 of our own (bit by bit, not zlib's):
//   fewer than 160 bytes                      too short
//   the length at 36 is not the size - 160    length mismatch
//   the CRC at 4 is not that of the data      CRC mismatch
//   else                                      valid
// Then the same data under a header repaired to match must be valid, and with
// one bit of its data flipped must fail the CRC (a CRC-32 catches every
// single-bit error).
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "package/package.h"

namespace {

using qdx::package::PackageCheck;

std::uint32_t BitwiseCrc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The file as VerifyPackage sees it: an in-memory file of exactly these bytes.
PackageCheck Verify(const std::uint8_t* bytes, std::size_t n) {
    const int fd = ::memfd_create("fuzz_package", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, bytes + done, n - done);
        FUZZ_CHECK(w > 0);
        done += static_cast<std::size_t>(w);
    }
    const qdx::package::PackageVerdict v =
        qdx::package::VerifyPackage("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    FUZZ_CHECK(v.Valid() == (v.check == PackageCheck::kValid));
    FUZZ_CHECK(v.check != PackageCheck::kOpenFailed && v.check != PackageCheck::kReadFailed);
    return v.check;
}

PackageCheck Reference(const std::uint8_t* bytes, std::size_t n) {
    constexpr std::size_t kHeader = qdx::package::kHeaderSize;
    if (n < kHeader) {
        return PackageCheck::kTooShort;
    }
    if (qdx::fuzz::LittleEndianAt(bytes + 36) != n - kHeader) {
        return PackageCheck::kLengthMismatch;
    }
    if (qdx::fuzz::LittleEndianAt(bytes + 4) != BitwiseCrc32(bytes + kHeader, n - kHeader)) {
        return PackageCheck::kCrcMismatch;
    }
    return PackageCheck::kValid;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FUZZ_CHECK(Verify(data, size) == Reference(data, size));
    if (size < qdx::package::kHeaderSize) {
        return 0;
    }

    // The same file with its header made to describe its data.
    std::vector<std::uint8_t> fixed(data, data + size);
    const std::size_t dataSize = size - qdx::package::kHeaderSize;
    std::uint8_t* body = fixed.data() + qdx::package::kHeaderSize;
    PutLe32(fixed.data() + 36, static_cast<std::uint32_t>(dataSize));
    PutLe32(fixed.data() + 4, BitwiseCrc32(body, dataSize));
    FUZZ_CHECK(Verify(fixed.data(), fixed.size()) == PackageCheck::kValid);

    if (dataSize != 0) {
        // The bit to flip, chosen by the data itself.
        const std::size_t bit = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (dataSize * 8);
        body[bit / 8] = static_cast<std::uint8_t>(body[bit / 8] ^ (1u << (bit % 8)));
        FUZZ_CHECK(Verify(fixed.data(), fixed.size()) == PackageCheck::kCrcMismatch);
    }
    return 0;
}
