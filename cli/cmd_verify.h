// What the firmware commands share: the package check as the command line
// reports it.
#pragma once

#include <string>

#include "package/snapshot.h"
#include "upgrade_report.h"

namespace qdx::cli {

// Checks the package at path and prints the result on stdout: a line
// "PATH: valid" or "PATH: MESSAGE", or with json one object
// {"file", "valid", "check", "message"[, "error"]}. True when it is valid.
// With snapshot, the check reads a sealed copy of the file, handed back
// through it: what the check passed is then what the library sends.
bool ReportPackageCheck(const std::string& path, bool json,
                        package::PackageSnapshot* snapshot = nullptr);

// The CRC-32 of everything the file holds, and its size, under name: the
// package a campaign's report lines name. False (errno's text in *error) when
// it cannot be read.
bool IdentifyPackage(const std::string& path, std::string name, PackageId* out, std::string* error);

}  // namespace qdx::cli
