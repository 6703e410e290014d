#include "core/csv.h"

namespace qdx::core {
namespace {

// A text a spreadsheet would run as a formula, or one that would read back as
// such a text once its guard is taken off.
bool NeedsGuard(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == '\'') {
        ++i;
    }
    if (i >= text.size()) {
        return false;
    }
    const char c = text[i];
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

std::string CsvField(const std::string& utf8) {
    const std::string text = NeedsGuard(utf8) ? "'" + utf8 : utf8;
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += (i > 0 ? "," : "") + CsvField(fields[i]);
    }
    return out;
}

std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else if (c != '\r') {
            out.back() += c;
        }
    }
    return out;
}

std::string CsvUnguard(std::string_view cell) {
    if (!cell.empty() && cell[0] == '\'' && NeedsGuard(cell.substr(1))) {
        return std::string(cell.substr(1));
    }
    return std::string(cell);
}

std::optional<std::vector<CsvRecord>> ReadCsvRecords(std::string_view text,
                                                     std::size_t* unclosedLine) {
    std::vector<CsvRecord> out;
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        record.fields.emplace_back();
        bool ended = false;
        while (i < text.size() && !ended) {
            const char c = text[i];
            if (c == '"' && record.fields.back().empty()) {
                // A quoted field, up to its closing quote; what follows it up
                // to the next comma or line end is kept as written.
                const std::size_t opened = line;
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    const char q = text[i++];
                    if (q == '"') {
                        if (i < text.size() && text[i] == '"') {
                            record.fields.back() += '"';
                            ++i;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    if (q == '\n' || (q == '\r' && (i >= text.size() || text[i] != '\n'))) {
                        ++line;
                    }
                    record.fields.back() += q;
                }
                if (!closed) {
                    *unclosedLine = opened;
                    return std::nullopt;
                }
                continue;
            }
            ++i;
            if (c == ',') {
                record.fields.emplace_back();
            } else if (c == '\n') {
                ended = true;
            } else if (c == '\r') {
                if (i < text.size() && text[i] == '\n') {
                    ++i;
                }
                ended = true;
            } else {
                record.fields.back() += c;
            }
        }
        ++line;
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace qdx::core
