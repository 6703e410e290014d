// Camera texts on a terminal: decoded for display, made harmless, measured in
// columns and printed as aligned tables.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gbk_codec.h"
#include "wire/device_info.h"

namespace qdx::cli {

// A record's text slot (GBK, as the camera sent it) as UTF-8 for display.
template <std::size_t N>
std::string SlotUtf8(const char (&slot)[N]) {
    return core::GbkToUtf8(wire::SlotText(slot));
}

// Camera texts are outside input: control characters (C0, DEL, C1) would move
// the cursor or change the terminal, so they show as '?'. Invalid UTF-8 shows
// as U+FFFD.
std::string ForTerminal(std::string_view utf8);

// Columns the text takes on a terminal: East Asian wide and fullwidth
// characters take two, combining marks none, everything else one.
std::size_t DisplayWidth(std::string_view utf8);

// Rows of cells printed in columns aligned by display width, two spaces
// apart; cells go through ForTerminal.
class Table {
  public:
    explicit Table(std::vector<std::string> headers);
    void AddRow(std::vector<std::string> cells);
    std::size_t Rows() const { return rows_.size(); }
    void Print(std::FILE* out) const;
    // Prints the headers and rows made on the fly by row(0) to row(count - 1),
    // keeping none: each row is made twice, once to measure the columns and
    // once to print. Cells go through ForTerminal as in AddRow.
    void PrintMade(std::FILE* out, std::size_t count,
                   const std::function<std::vector<std::string>(std::size_t)>& row) const;

  private:
    std::vector<std::string> headers_;
    std::vector<std::vector<std::string>> rows_;
};

bool StdinIsTerminal();
// Asks question on stderr, with "[y/N]", and reads y/yes from stdin (ask.cpp).
bool ConfirmOnTerminal(const std::string& question);

}  // namespace qdx::cli
