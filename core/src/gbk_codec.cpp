#include "core/gbk_codec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <cerrno>

#include "wire/device_info.h"

namespace qdx::core {
namespace {

#ifdef _WIN32
// Windows writes GBK as code page 936. Its converters replace what they cannot
// convert instead of reporting it, so the sequences are taken one at a time:
// a byte below 0x80, or a lead byte 0x81..0xFE with a trail byte 0x40..0xFE
// other than 0x7F, the same pairs as GBK has.
constexpr UINT kGbkCodePage = 936;

void AppendUtf8(std::string& out, const wchar_t* w, int n) {
    char buf[16];
    const int m = ::WideCharToMultiByte(CP_UTF8, 0, w, n, buf, sizeof buf, nullptr, nullptr);
    out.append(buf, static_cast<std::size_t>(std::max(m, 0)));
}

template <typename OnBad>
bool GbkPairsToUtf8(std::string_view in, std::string& out, OnBad onBad) {
    for (std::size_t i = 0; i < in.size();) {
        const auto lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        wchar_t w[2];
        int n = 0;
        if (wire::IsGbkLeadByte(lead) && i + 1 < in.size()) {
            const auto trail = static_cast<unsigned char>(in[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
                n = ::MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, in.data() + i, 2, w,
                                          2);
            }
        }
        if (n > 0) {
            AppendUtf8(out, w, n);
            i += 2;
            continue;
        }
        if (!onBad(out)) {
            return false;
        }
        ++i;
    }
    return true;
}

std::optional<std::string> Utf8ToCodePage936(std::string_view utf8) {
    if (utf8.empty()) {
        return std::string();
    }
    const int len = static_cast<int>(utf8.size());
    const int wn =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), len, nullptr, 0);
    if (wn <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wn), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), len, wide.data(), wn);
    // The euro sign is in code page 936 alone (as 0x80), not in GBK.
    if (wide.find(L'\x20AC') != std::wstring::npos) {
        return std::nullopt;
    }
    BOOL lossy = FALSE;
    const int gn = ::WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), wn,
                                         nullptr, 0, nullptr, &lossy);
    if (gn <= 0 || lossy) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(gn), '\0');
    ::WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), wn, out.data(), gn,
                          nullptr, &lossy);
    if (lossy) {
        return std::nullopt;
    }
    return out;
}
#else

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
#endif

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    // Addresses, serial numbers and versions are plain ASCII, which reads the
    // same in both: no converter to open for them.
    if (std::all_of(gbk.begin(), gbk.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        return std::string(gbk);
    }
    std::string out;
#ifdef _WIN32
    GbkPairsToUtf8(gbk, out, [](std::string& o) {
        o += "\xEF\xBF\xBD";
        return true;
    });
    return out;
#else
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
#endif
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
#ifdef _WIN32
    return Utf8ToCodePage936(utf8);
#else
    std::string out;
    Converter c("GBK", "UTF-8");
    if (!c.Ok() || !c.Convert(utf8, out, [](std::string&) { return false; })) {
        return std::nullopt;
    }
    return out;
#endif
}

}  // namespace qdx::core
