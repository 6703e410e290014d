#include "terminal_text.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/system.h"
#include "core/utf8_text.h"

namespace qdx::cli {

namespace {

using core::AppendUtf8;
using core::NextCodePoint;

bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

struct Range {
    char32_t first;
    char32_t last;
};

bool InRanges(char32_t cp, const Range* ranges, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (cp >= ranges[i].first && cp <= ranges[i].last) {
            return true;
        }
    }
    return false;
}

// The wide and fullwidth blocks of East Asian scripts, and the emoji blocks
// that terminals draw two columns wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

}  // namespace

std::string ForTerminal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const char32_t cp = NextCodePoint(utf8);
        AppendUtf8(out, IsControl(cp) ? U'?' : cp);
    }
    return out;
}

std::size_t DisplayWidth(std::string_view utf8) {
    std::size_t width = 0;
    while (!utf8.empty()) {
        const char32_t cp = NextCodePoint(utf8);
        if (IsControl(cp) || InRanges(cp, kZeroWidth, std::size(kZeroWidth))) {
            continue;
        }
        width += InRanges(cp, kWide, std::size(kWide)) ? 2 : 1;
    }
    return width;
}

Table::Table(std::vector<std::string> headers) : headers_(std::move(headers)) {}

namespace {

std::vector<std::string> TerminalCells(std::vector<std::string> cells, std::size_t columns) {
    cells.resize(columns);
    for (std::string& c : cells) {
        c = ForTerminal(c);
    }
    return cells;
}

// Measures the headers and every row of get(0..count-1), then prints them
// aligned; get may give a kept row or make one.
template <typename Get>
void PrintRows(std::FILE* out, const std::vector<std::string>& headers, std::size_t count,
               const Get& get) {
    std::vector<std::size_t> widths(headers.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        }
    };
    measure(headers);
    for (std::size_t i = 0; i < count; ++i) {
        measure(get(i));
    }
    auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) {
                line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
            }
        }
        std::fprintf(out, "%s\n", line.c_str());
    };
    print(headers);
    for (std::size_t i = 0; i < count; ++i) {
        print(get(i));
    }
}

}  // namespace

void Table::AddRow(std::vector<std::string> cells) {
    rows_.push_back(TerminalCells(std::move(cells), headers_.size()));
}

void Table::Print(std::FILE* out) const {
    PrintRows(out, headers_, rows_.size(),
              [this](std::size_t i) -> const std::vector<std::string>& { return rows_[i]; });
}

void Table::PrintMade(std::FILE* out, std::size_t count,
                      const std::function<std::vector<std::string>(std::size_t)>& row) const {
    PrintRows(out, headers_, count,
              [&](std::size_t i) { return TerminalCells(row(i), headers_.size()); });
}

bool StdinIsTerminal() {
    return base::IsTerminal(stdin);
}

}  // namespace qdx::cli
