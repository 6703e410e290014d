#include "text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace qdx::sim {

std::string Recode(const char* to, const char* from, std::string_view text,
                   std::string_view replacement) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string(text);
    }
    std::string in(text);
    std::string out;
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buf[256];
    while (inLeft > 0) {
        char* outPtr = buf;
        std::size_t outLeft = sizeof buf;
        const std::size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buf, sizeof buf - outLeft);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Skip one byte and whatever continuation bytes of a UTF-8
            // character follow it.
            out += replacement;
            do {
                ++inPtr;
                --inLeft;
            } while (inLeft > 0 && (static_cast<unsigned char>(*inPtr) & 0xC0) == 0x80 &&
                     std::string_view(from) == "UTF-8");
        }
    }
    ::iconv_close(cd);
    return out;
}

}  // namespace qdx::sim
