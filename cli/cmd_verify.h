// What the firmware commands share: the package check as the command line
// reports it.
#pragma once

#include <string>

#include "package/snapshot.h"

namespace qdx::cli {

// Checks the package at path and prints the result on stdout: a line
// "PATH: valid" or "PATH: MESSAGE", or with json one object
// {"file", "valid", "check", "message"[, "error"]}. True when it is valid.
// With snapshot, the check reads a sealed copy of the file, handed back
// through it: what the check passed is then what the library sends.
bool ReportPackageCheck(const std::string& path, bool json,
                        package::PackageSnapshot* snapshot = nullptr);

}  // namespace qdx::cli
