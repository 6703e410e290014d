// The device list written out for the operator's records: CSV (UTF-8 with a
// byte-order mark, so that spreadsheet programs read the Chinese names) or
// JSON. Every row with its marks; further marks join as further columns.
#pragma once

#include <string>
#include <string_view>

#include "core/device_rows.h"

namespace qdx::model {

// The rows in their current order: a header line, then one line a row, CRLF
// line ends; cells that would start a formula are prefixed with "'".
std::string ExportCsv(const core::DeviceRows& rows);
// A JSON array of one object a row, one object a line.
std::string ExportJson(const core::DeviceRows& rows);

// A JSON string literal, quotes included (UTF-8 in, control characters escaped).
std::string JsonQuoted(std::string_view utf8);

}  // namespace qdx::model
