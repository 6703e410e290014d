// The programs run here are Linux's own tools: on Windows none is run.
#include "base/run_program.h"

namespace qdx::base {

std::optional<std::string> RunAndRead(const std::vector<std::string>&, std::size_t) {
    return std::nullopt;
}

}  // namespace qdx::base
