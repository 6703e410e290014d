// The cameras speak GBK; the program and the command line speak UTF-8. The wire
// and the records keep GBK bytes untouched: decode for display, encode edits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qdx::core {

// GBK bytes to UTF-8. A byte sequence that is not GBK shows as U+FFFD, so a
// camera's bad text can never break the display.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK; nothing when the text is not valid UTF-8 or holds a character
// that GBK cannot write.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

}  // namespace qdx::core
