// CSV as spreadsheet programs read it (RFC 4180), for the exported list and
// for qdxctl's plans and results.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::core {

// One CSV field: quoted when it holds a comma, a quote or a line break; one
// that begins with a character a spreadsheet would take for a formula (= + -
// @, TAB, CR) gets a leading ' so that it stays text, and so does one that
// begins with ' and then such a text, so that CsvUnguard gives back exactly
// what was written.
std::string CsvField(const std::string& utf8);
// The fields joined by commas, with no line end.
std::string CsvLine(const std::vector<std::string>& fields);
// Splits one CSV line into its fields (quotes as CsvField writes them).
std::vector<std::string> SplitCsvLine(const std::string& line);

// A cell as CsvField guarded it, without its guard: the leading ' goes where
// CsvField would have put it; any other text is left as it is.
std::string CsvUnguard(std::string_view cell);

struct CsvRecord {
    std::size_t line = 0;  // where it begins, from 1
    std::vector<std::string> fields;
};

// Every record of a CSV text: a quoted field may hold commas, quotes ("")
// and line breaks; records end at LF, CRLF or a lone CR. A quoted field that
// is never closed makes it nullopt, with *unclosedLine the line it opened on.
std::optional<std::vector<CsvRecord>> ReadCsvRecords(std::string_view text,
                                                     std::size_t* unclosedLine);

}  // namespace qdx::core
