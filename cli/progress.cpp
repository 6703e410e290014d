#include "progress.h"

#include <cstdio>
#include <utility>

#include "base/system.h"

namespace qdx::cli {

bool StderrIsTerminal() {
    return base::IsTerminal(stderr);
}

Progress::Progress(std::string label, bool enabled) : label_(std::move(label)), enabled_(enabled) {}

Progress::~Progress() {
    Done();
}

void Progress::Update(std::size_t count) {
    if (!enabled_) {
        return;
    }
    static constexpr char kSteps[] = {'|', '/', '-', '\\'};
    std::fprintf(stderr, "\r%c %s %zu", kSteps[step_++ % 4], label_.c_str(), count);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Done() {
    if (drawn_) {
        // Carriage return, erase to the end of the line.
        std::fprintf(stderr, "\r\x1b[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

}  // namespace qdx::cli
