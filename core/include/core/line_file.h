// Appending whole lines to a record file (the journal, a campaign's report):
// a line is on disk entire or not at all, and never glued to the one before.
// Readers of these files count on every line standing alone.
#pragma once

#include <string>
#include <string_view>

namespace qdx::core {

// Appends line (without its line break; one is added) to the file at path,
// creating it (and its parent folders) when missing. One write under an
// exclusive lock, so that lines of any length stay whole beside other writers;
// a write cut short (a full disk) is truncated back, and a file whose last
// line was cut elsewhere gets a line break first. Empty on success, else why
// not ("PATH: reason").
std::string AppendWholeLine(const std::string& path, std::string_view line);

}  // namespace qdx::core
