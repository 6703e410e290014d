// The GBK codec on any bytes: decoding never fails and always gives UTF-8;
// whatever decodes without a replacement encodes back to the same bytes; and
// whatever UTF-8 encodes decodes back to the same text.
#include <string>
#include <string_view>

#include "core/gbk_codec.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = qdx::core::GbkToUtf8(input);
    FUZZ_CHECK(qdx::fuzz::IsUtf8(utf8));
    if (utf8.find(kReplacement) == std::string::npos) {
        const auto back = qdx::core::Utf8ToGbk(utf8);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(*back == input);
    }

    const auto gbk = qdx::core::Utf8ToGbk(input);
    if (!qdx::fuzz::IsUtf8(input)) {
        FUZZ_CHECK(!gbk.has_value());
    } else if (gbk.has_value()) {
        FUZZ_CHECK(qdx::core::GbkToUtf8(*gbk) == input);
    }
    return 0;
}
