// The GBK codec on any bytes: decoding never fails and always gives UTF-8;
// whatever decodes without a replacement encodes back to the same bytes; and
// whatever UTF-8 encodes decodes back to the same text.
#include <string>
#include <string_view>

#include "core/gbk_codec.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view s) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = qdx::core::GbkToUtf8(input);
    FUZZ_CHECK(IsUtf8(utf8));
    if (utf8.find(kReplacement) == std::string::npos) {
        const auto back = qdx::core::Utf8ToGbk(utf8);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(*back == input);
    }

    const auto gbk = qdx::core::Utf8ToGbk(input);
    if (!IsUtf8(input)) {
        FUZZ_CHECK(!gbk.has_value());
    } else if (gbk.has_value()) {
        FUZZ_CHECK(qdx::core::GbkToUtf8(*gbk) == input);
    }
    return 0;
}
