// What the firmware commands share: the package check as the command line
// reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "package/snapshot.h"
#include "upgrade_report.h"

namespace qdx::cli {

// What can be told of a package file without trusting it: its size, and when
// it has a whole header, what the header gives and the CRC-32 of the data
// behind it.
struct PackageFacts {
    bool read = false;  // false: it could not be opened or read (errno's in systemError)
    int systemError = 0;
    std::uint64_t size = 0;
    bool header = false;  // at least the 160 bytes of a header
    std::uint32_t headerLength = 0;
    std::uint32_t headerCrc = 0;
    std::uint32_t dataCrc = 0;
    std::optional<std::string> version;
};
PackageFacts ReadPackageFacts(const std::string& path);

// The software version a package's header names: a text of printable ASCII,
// NUL-terminated within the first 64 of the header's last reserved bytes
// (offset 40), as the simulated cameras read it. Nothing when those bytes hold
// no such text (zeros, as most packages have, or anything else).
std::optional<std::string> HeaderVersion(const std::string& path);

// Checks the package at path and prints the result on stdout: a line
// "PATH: valid" or "PATH: MESSAGE", or with json one object
// {"file", "valid", "check", "message"[, "error"]}. True when it is valid.
// With facts, what is known of the file follows (in JSON: "size",
// "data_length", "header_crc32", "data_crc32", "version"), and a bad package
// says why it is bad. With snapshot, the check reads a sealed copy of the
// file, handed back through it: what the check passed is then what the
// library sends.
bool ReportPackageCheck(const std::string& path, bool json,
                        package::PackageSnapshot* snapshot = nullptr, bool facts = false);

// The CRC-32 of everything the file holds, and its size, under name: the
// package a campaign's report lines name. False (errno's text in *error) when
// it cannot be read.
bool IdentifyPackage(const std::string& path, std::string name, PackageId* out, std::string* error);

}  // namespace qdx::cli
