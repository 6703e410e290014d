#include "core/gbk_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace qdx::core {
namespace {

// One conversion descriptor per call: iconv_t is not safe to share between
// threads, and these texts are short.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (Ok()) {
            ::iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; on a bad sequence calls onBad(out), skips one byte
    // and goes on, or gives up when onBad returns false.
    template <typename OnBad>
    bool Convert(std::string_view in, std::string& out, OnBad onBad) {
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buf[256];
        while (srcLeft > 0) {
            char* dst = buf;
            std::size_t dstLeft = sizeof buf;
            std::size_t r = ::iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, static_cast<std::size_t>(dst - buf));
            if (r == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) {
                    continue;
                }
                // EILSEQ, or EINVAL for a sequence cut short at the end.
                if (!onBad(out)) {
                    return false;
                }
                ++src;
                --srcLeft;
                ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return true;
    }

  private:
    iconv_t cd_;
};

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    // Addresses, serial numbers and versions are plain ASCII, which reads the
    // same in both: no converter to open for them.
    if (std::all_of(gbk.begin(), gbk.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        return std::string(gbk);
    }
    std::string out;
    Converter c("UTF-8", "GBK");
    if (!c.Ok()) {
        // No GBK tables on this system: show the ASCII part, mark the rest.
        for (char ch : gbk) {
            out += (static_cast<unsigned char>(ch) < 0x80) ? std::string(1, ch) : "\xEF\xBF\xBD";
        }
        return out;
    }
    c.Convert(gbk, out, [](std::string& o) {
        o += "\xEF\xBF\xBD";
        return true;
    });
    return out;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    std::string out;
    Converter c("GBK", "UTF-8");
    if (!c.Ok() || !c.Convert(utf8, out, [](std::string&) { return false; })) {
        return std::nullopt;
    }
    return out;
}

}  // namespace qdx::core
