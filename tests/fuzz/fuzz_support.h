// What every fuzz target shares: the way it reports a broken property, and
// exact-size heap copies, so that a sanitizer sees any read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

// Prints the property and aborts, so that libFuzzer keeps the input as a crash
// and the replay test fails.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

namespace qdx::fuzz {

// size bytes from data in a heap block of exactly that size.
inline std::unique_ptr<char[]> HeapCopy(const void* data, std::size_t size) {
    auto copy = std::make_unique<char[]>(size);
    if (size != 0) {
        std::memcpy(copy.get(), data, size);
    }
    return copy;
}

// The same plus a terminating NUL, and nothing beyond it.
inline std::unique_ptr<char[]> HeapCString(const void* data, std::size_t size) {
    auto copy = std::make_unique<char[]>(size + 1);
    if (size != 0) {
        std::memcpy(copy.get(), data, size);
    }
    copy[size] = '\0';
    return copy;
}

// The input cut at every '\n' (an input without one is one line).
inline std::vector<std::string_view> SplitLines(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = input.find('\n', start);
        lines.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}

// A 32-bit little-endian field, byte by byte.
inline std::uint32_t LittleEndianAt(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
inline bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            cp = b & 0x07u;
        } else {
            return false;
        }
        if (i + n >= s.size()) {  // cut short
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0u) != 0x80u) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3Fu);
        }
        const char32_t least = n == 1 ? 0x80 : (n == 2 ? 0x800 : 0x10000);
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

}  // namespace qdx::fuzz
