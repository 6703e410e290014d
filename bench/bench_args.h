// The benches' command lines, read by CLI11: --help prints the usage and ends
// with 0; a missing or malformed argument is said, with a pointer to --help,
// and ends with 2 (1 stays a failed measurement).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdlib>

namespace qdx::bench {

inline void ParseArguments(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        std::exit(rc == 0 ? 0 : 2);
    }
}

}  // namespace qdx::bench
