// What a camera makes of the package it received: the header's data length and
// CRC-32 against the data behind it. The format is package/package.h's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "package/package.h"

namespace qdx::sim {

inline constexpr std::size_t kPackageHeaderSize = package::kHeaderSize;

// The software version a simulated camera runs after a package: the text in
// the header's version slot (package::VersionSlotText), so that a test can
// tell which package a camera took. Without one the version is "V" and the
// data CRC in hex.
using package::kVersionSlot;

// Writes version into header's version slot; false (nothing written) when it
// does not fit.
bool PutPackageVersion(package::PackageHeader& header, std::string_view version);

struct PackageCheck {
    bool ok = false;
    std::string version;  // as above; empty when not ok
};

PackageCheck CheckPackage(std::span<const std::uint8_t> package);

// The same check of a package that was not kept: its 160-byte header, and the
// length and CRC-32 of the data taken as the data went by.
PackageCheck CheckPackage(std::span<const std::uint8_t, kPackageHeaderSize> header,
                          std::uint64_t dataLength, std::uint32_t dataCrc);

}  // namespace qdx::sim
