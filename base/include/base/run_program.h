// Runs another program and reads what it prints, with an argument vector
// (never through a shell). POSIX in run_program_posix.cpp; Windows runs none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qdx::base {

// Runs argv[0] (looked up on PATH) with argv, its standard error thrown away,
// and gives what it wrote to standard output, the first maxBytes of it and a
// little more; nothing when it could not run or did not exit with 0.
std::optional<std::string> RunAndRead(const std::vector<std::string>& argv, std::size_t maxBytes);

}  // namespace qdx::base
