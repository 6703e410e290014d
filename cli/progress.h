// Progress on a terminal: a spinner and a count on stderr.
#pragma once

#include <cstddef>
#include <string>

namespace qdx::cli {

bool StderrIsTerminal();

// A spinner with a count on one line of stderr, drawn only when stderr is a
// terminal, so that scripts and logs never see it. The line is erased when the
// progress is done or destroyed.
class Progress {
  public:
    explicit Progress(std::string label, bool enabled = StderrIsTerminal());
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Redraws the line with the next spinner step and the count.
    void Update(std::size_t count);
    void Done();
    bool Enabled() const { return enabled_; }

  private:
    std::string label_;
    bool enabled_;
    bool drawn_ = false;
    unsigned step_ = 0;
};

}  // namespace qdx::cli
