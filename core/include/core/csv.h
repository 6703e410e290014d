// CSV as spreadsheet programs read it (RFC 4180), for the exported list and
// for qdxctl's plans and results.
#pragma once

#include <string>
#include <vector>

namespace qdx::core {

// One CSV field: quoted when it holds a comma, a quote or a line break; one
// that begins with a character a spreadsheet would take for a formula gets a
// leading ' so that it stays text.
std::string CsvField(const std::string& utf8);
// The fields joined by commas, with no line end.
std::string CsvLine(const std::vector<std::string>& fields);
// Splits one CSV line into its fields (quotes as CsvField writes them).
std::vector<std::string> SplitCsvLine(const std::string& line);

}  // namespace qdx::core
