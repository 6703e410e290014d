// A firmware package file (*.bom): a 160-byte header followed by the data,
// and the check made before any camera is contacted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "package/snapshot.h"

namespace qdx::package {

inline constexpr std::size_t kHeaderSize = 160;
// 'p' 'u' 'm' 't' in the file; read as a little-endian integer it is 0x746D7570.
// It is written by the tools that make packages and never tested by the check.
inline constexpr std::uint32_t PKG_MAGIC = 0x746D7570u;

// The header as it lies in the file, integers little-endian.
struct PackageHeader {
    std::uint32_t flag = PKG_MAGIC;
    std::uint32_t dataCrc = 0;  // CRC-32 of the data only
    std::array<std::uint8_t, 28> reserved1{};
    std::uint32_t dataLength = 0;  // number of data bytes after the header
    std::array<std::uint8_t, 120> reserved2{};
};
static_assert(sizeof(PackageHeader) == kHeaderSize);
static_assert(offsetof(PackageHeader, flag) == 0);
static_assert(offsetof(PackageHeader, dataCrc) == 4);
static_assert(offsetof(PackageHeader, reserved1) == 8);
static_assert(offsetof(PackageHeader, dataLength) == 36);
static_assert(offsetof(PackageHeader, reserved2) == 40);

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;
HeaderBytes EncodePackageHeader(const PackageHeader& header);
PackageHeader DecodePackageHeader(std::span<const std::uint8_t, kHeaderSize> bytes);

// The software version a header names. The format carries none: the bytes
// after dataLength are reserved and the check never reads them. A camera's
// firmware may (our simulated cameras do) take a text at their start as the
// version the package installs: at most kVersionSlot - 1 bytes ended by a NUL
// within the slot. That text, or nothing when the slot holds none.
inline constexpr std::size_t kVersionSlot = 64;
static_assert(kVersionSlot <= sizeof(PackageHeader::reserved2));
std::optional<std::string> VersionSlotText(const PackageHeader& header);

// Standard CRC-32 (IEEE 802.3, reflected, check value 0xCBF43926); 0 for no bytes.
std::uint32_t PackageCrc32(const void* data, std::size_t length);
// The same CRC taken in pieces: start from 0 and feed each piece in order.
std::uint32_t PackageCrc32Update(std::uint32_t crc, const void* data, std::size_t length);

// The header of a well-formed package for the given data.
PackageHeader MakePackageHeader(std::span<const std::uint8_t> data);

// The outcome of VerifyPackage: valid, or the first check that failed.
enum class PackageCheck {
    kValid,
    kOpenFailed,      // the file cannot be opened for reading (or is no regular file)
    kTooShort,        // fewer than 160 bytes
    kLengthMismatch,  // dataLength is not the file length minus 160
    kCrcMismatch,     // the CRC-32 of the data is not dataCrc
    kReadFailed,      // opened, but reading it failed or it changed under the check
};

struct PackageVerdict {
    PackageCheck check = PackageCheck::kValid;
    int systemError = 0;  // errno of an open or read failure, else 0
    bool Valid() const { return check == PackageCheck::kValid; }
};

// The message the operator is shown for a failed check (UTF-8); empty for kValid.
const char* PackageMessage(PackageCheck check);

// Checks the file at path. The data is streamed through the CRC in pieces, so
// the memory used does not grow with the package.
PackageVerdict VerifyPackage(const std::string& path);
// The same check of a file already open (read from its first byte by offset;
// its own position is not used).
PackageVerdict VerifyPackageFile(int fd);

// The check of what will be sent: the file is copied into a sealed snapshot
// and the snapshot is checked. Hand snapshot.Path() to the library, and keep
// the snapshot until the upgrade call has returned.
struct CheckedPackage {
    PackageSnapshot snapshot;
    PackageVerdict verdict;
};
CheckedPackage SnapshotAndVerify(const std::string& path);

}  // namespace qdx::package
