#include "package/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/files.h"
#include "base/unique_fd.h"
#include "wire/msg_header.h"

namespace qdx::package {
namespace {

using wire::LoadLe32;
using wire::StoreLe32;

// The piece of data that is in memory at a time during a check.
constexpr std::size_t kPieceSize = 64 * 1024;

#ifdef _WIN32
// One reader per descriptor, so seeking then reading is as good as pread.
long ReadAt(int fd, std::uint8_t* out, std::size_t count, std::int64_t offset) {
    if (::_lseeki64(fd, offset, SEEK_SET) < 0) {
        return -1;
    }
    return ::_read(fd, out, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
using FileStat = struct _stat64;
int StatOf(int fd, FileStat* st) {
    return ::_fstat64(fd, st);
}
#else
long ReadAt(int fd, std::uint8_t* out, std::size_t count, std::int64_t offset) {
    return static_cast<long>(::pread(fd, out, count, static_cast<off_t>(offset)));
}
using FileStat = struct stat;
int StatOf(int fd, FileStat* st) {
    return ::fstat(fd, st);
}
#endif

// Reads exactly count bytes at offset; 0 on success, else the errno (EIO when
// the file ended early, i.e. it shrank since its length was taken).
int ReadExactly(int fd, std::uint8_t* out, std::size_t count, std::int64_t offset) {
    while (count > 0) {
        const long n = ReadAt(fd, out, count, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        out += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

PackageVerdict Fail(PackageCheck check, int systemError = 0) {
    return PackageVerdict{check, systemError};
}

}  // namespace

HeaderBytes EncodePackageHeader(const PackageHeader& header) {
    HeaderBytes out{};
    StoreLe32(out.data() + offsetof(PackageHeader, flag), header.flag);
    StoreLe32(out.data() + offsetof(PackageHeader, dataCrc), header.dataCrc);
    std::copy(header.reserved1.begin(), header.reserved1.end(),
              out.begin() + offsetof(PackageHeader, reserved1));
    StoreLe32(out.data() + offsetof(PackageHeader, dataLength), header.dataLength);
    std::copy(header.reserved2.begin(), header.reserved2.end(),
              out.begin() + offsetof(PackageHeader, reserved2));
    return out;
}

PackageHeader DecodePackageHeader(std::span<const std::uint8_t, kHeaderSize> bytes) {
    PackageHeader h;
    h.flag = LoadLe32(bytes.data() + offsetof(PackageHeader, flag));
    h.dataCrc = LoadLe32(bytes.data() + offsetof(PackageHeader, dataCrc));
    std::copy_n(bytes.begin() + offsetof(PackageHeader, reserved1), h.reserved1.size(),
                h.reserved1.begin());
    h.dataLength = LoadLe32(bytes.data() + offsetof(PackageHeader, dataLength));
    std::copy_n(bytes.begin() + offsetof(PackageHeader, reserved2), h.reserved2.size(),
                h.reserved2.begin());
    return h;
}

std::uint32_t PackageCrc32Update(std::uint32_t crc, const void* data, std::size_t length) {
    if (length == 0) {
        return crc;
    }
    return static_cast<std::uint32_t>(
        ::crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(length)));
}

std::uint32_t PackageCrc32(const void* data, std::size_t length) {
    return PackageCrc32Update(0, data, length);
}

PackageHeader MakePackageHeader(std::span<const std::uint8_t> data) {
    PackageHeader h;
    h.dataCrc = PackageCrc32(data.data(), data.size());
    h.dataLength = static_cast<std::uint32_t>(data.size());
    return h;
}

PackageVerdict VerifyPackage(const std::string& path) {
    base::UniqueFd file(base::OpenRegularFile(path));
    if (file.Get() < 0) {
        return Fail(PackageCheck::kOpenFailed, errno);
    }
    return VerifyPackageFile(file.Get());
}

CheckedPackage SnapshotAndVerify(const std::string& path) {
    CheckedPackage out;
    out.snapshot = PackageSnapshot::Take(path);
    if (!out.snapshot.Valid()) {
        out.verdict =
            Fail(out.snapshot.OpenFailed() ? PackageCheck::kOpenFailed : PackageCheck::kReadFailed,
                 out.snapshot.error());
        return out;
    }
    out.verdict = VerifyPackageFile(out.snapshot.Fd());
    return out;
}

std::optional<std::string> VersionSlotText(const PackageHeader& header) {
    const auto* begin = header.reserved2.data();
    const auto* end = std::find(begin, begin + kVersionSlot, std::uint8_t{0});
    if (end == begin || end == begin + kVersionSlot) {
        return std::nullopt;
    }
    return std::string(begin, end);
}

PackageVerdict VerifyPackageFile(int fd) {
    FileStat st{};
    if (StatOf(fd, &st) != 0) {
        return Fail(PackageCheck::kOpenFailed, errno);
    }
    const auto fileLength = static_cast<std::uint64_t>(st.st_size);
    if (fileLength < kHeaderSize) {
        return Fail(PackageCheck::kTooShort);
    }

    HeaderBytes raw{};
    if (int err = ReadExactly(fd, raw.data(), raw.size(), 0)) {
        return Fail(PackageCheck::kReadFailed, err);
    }
    const PackageHeader header = DecodePackageHeader(raw);
    // Compared in 64 bits: a file of 4 GiB or more cannot be described by the
    // 32-bit length, and must not pass because its length wrapped around.
    const std::uint64_t dataBytes = fileLength - kHeaderSize;
    if (header.dataLength != dataBytes) {
        return Fail(PackageCheck::kLengthMismatch);
    }

    std::vector<std::uint8_t> piece(static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(dataBytes, 1), kPieceSize)));
    std::uint32_t crc = 0;
    std::uint64_t done = 0;
    while (done < dataBytes) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), dataBytes - done));
        if (int err =
                ReadExactly(fd, piece.data(), n, static_cast<std::int64_t>(kHeaderSize + done))) {
            return Fail(PackageCheck::kReadFailed, err);
        }
        crc = PackageCrc32Update(crc, piece.data(), n);
        done += n;
    }
    if (crc != header.dataCrc) {
        return Fail(PackageCheck::kCrcMismatch);
    }
    return PackageVerdict{};
}

}  // namespace qdx::package
