// What the firmware commands share: the package check as the command line
// reports it.
#pragma once

#include <string>

namespace qdx::cli {

// Checks the package at path and prints the result on stdout: a line
// "PATH: valid" or "PATH: MESSAGE", or with json one object
// {"file", "valid", "check", "message"[, "error"]}. True when it is valid.
bool ReportPackageCheck(const std::string& path, bool json);

}  // namespace qdx::cli
