// What a camera makes of the package it received: the 160-byte header's data
// length and CRC-32 against the data behind it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qdx::sim {

inline constexpr std::size_t kPackageHeaderSize = 160;

struct PackageCheck {
    bool ok = false;
    // The software version the camera runs after this package: the text in the
    // header's reserved bytes 40..103 when one is there, else "V" and the data
    // CRC in hex. The format leaves these bytes to us; a test package may name
    // its version there.
    std::string version;
};

PackageCheck CheckPackage(std::span<const std::uint8_t> package);

// The same check of a package that was not kept: its 160-byte header, and the
// length and CRC-32 of the data taken as the data went by.
PackageCheck CheckPackage(std::span<const std::uint8_t, kPackageHeaderSize> header,
                          std::uint64_t dataLength, std::uint32_t dataCrc);

}  // namespace qdx::sim
