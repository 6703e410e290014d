// UTF-8 text one code point at a time, and as a JSON string literal: what the
// programs' JSON output (qdxctl, qdxsim, the benchmarks) quotes its texts with.
#pragma once

#include <string>
#include <string_view>

namespace qdx::core {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one code point from the front of s (not empty) and removes it; an
// invalid, overlong or cut-short sequence, or a surrogate, gives U+FFFD and
// removes one byte.
char32_t NextCodePoint(std::string_view& s);

// Appends the code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// The text with every invalid sequence replaced as NextCodePoint reads it
// (U+FFFD a byte): what a JsonString of it reads back as.
std::string ValidUtf8(std::string_view text);

// A JSON string literal, quotes included. Control characters are escaped;
// invalid UTF-8 becomes U+FFFD, so the output is always valid JSON.
std::string JsonString(std::string_view utf8);

}  // namespace qdx::core
