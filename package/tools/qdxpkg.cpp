// qdxpkg: writes firmware packages, well-formed or broken on purpose, for the
// tests, the benchmarks and a first run against the simulated cameras.
//
//   qdxpkg make --size N [--seed S] [--break MODE] OUT
//
// N data bytes follow the 160-byte header (any size the 32-bit length can
// describe). The data is a repeatable pseudo-random sequence of the seed, so
// two runs with the same arguments write the same file. MODE breaks one thing:
//   crc        dataCrc does not match the data        (check: "CRC不匹配")
//   data       one data byte changed after the CRC    (check: "CRC不匹配")
//   length+1   dataLength one larger than the data    (check: "文件长度不符")
//   length-1   dataLength one smaller than the data   (check: "文件长度不符")
//   short      the file is cut to 159 bytes           (check: "文件错误！")
//   flag       wrong flag; still valid, it is never tested
//   reserved   a reserved header byte changed; still valid
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "package/package.h"

namespace {

namespace pkg = qdx::package;

constexpr const char* kUsage =
    "usage: qdxpkg make --size N [--seed S] [--break MODE] OUT\n"
    "  MODE: crc, data, length+1, length-1, short, flag, reserved\n";

enum class Break { kNone, kCrc, kData, kLengthPlus, kLengthMinus, kShort, kFlag, kReserved };

struct Options {
    std::uint64_t size = 0;
    std::uint32_t seed = 1;
    Break breakMode = Break::kNone;
    std::string out;
};

bool ParseBreak(std::string_view s, Break* out) {
    static constexpr struct {
        const char* name;
        Break mode;
    } kModes[] = {{"crc", Break::kCrc},
                  {"data", Break::kData},
                  {"length+1", Break::kLengthPlus},
                  {"length-1", Break::kLengthMinus},
                  {"short", Break::kShort},
                  {"flag", Break::kFlag},
                  {"reserved", Break::kReserved}};
    for (const auto& m : kModes) {
        if (s == m.name) {
            *out = m.mode;
            return true;
        }
    }
    return false;
}

template <typename T>
bool ParseNumber(std::string_view s, T* out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool ParseArgs(int argc, char** argv, Options* o) {
    if (argc < 2 || std::strcmp(argv[1], "make") != 0) {
        return false;
    }
    bool haveSize = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--size" && hasValue) {
            haveSize = ParseNumber(argv[++i], &o->size);
            if (!haveSize) {
                return false;
            }
        } else if (a == "--seed" && hasValue) {
            if (!ParseNumber(argv[++i], &o->seed)) {
                return false;
            }
        } else if (a == "--break" && hasValue) {
            if (!ParseBreak(argv[++i], &o->breakMode)) {
                return false;
            }
        } else if (!a.empty() && a[0] != '-' && o->out.empty()) {
            o->out = a;
        } else {
            return false;
        }
    }
    // A changed data byte needs a data byte to change.
    const bool dataToBreak = o->breakMode != Break::kData || o->size > 0;
    return haveSize && !o->out.empty() && o->size <= 0xFFFFFFFFu && dataToBreak;
}

// xorshift32: repeatable data of a seed, with every byte value.
class DataStream {
  public:
    explicit DataStream(std::uint32_t seed) : state_(seed != 0 ? seed : 1) {}
    void Fill(std::uint8_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 17;
            state_ ^= state_ << 5;
            out[i] = static_cast<std::uint8_t>(state_ >> 24);
        }
    }

  private:
    std::uint32_t state_;
};

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n, off_t offset) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, offset);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
    return true;
}

int Make(const Options& o) {
    const int fd = ::open(o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "qdxpkg: cannot create %s: %s\n", o.out.c_str(), std::strerror(errno));
        return 1;
    }
    DataStream stream(o.seed);
    std::vector<std::uint8_t> piece(64 * 1024);
    std::uint32_t crc = 0;
    std::uint64_t done = 0;
    bool ok = true;
    const std::uint64_t flipAt = o.size / 2;
    while (ok && done < o.size) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), o.size - done));
        stream.Fill(piece.data(), n);
        crc = pkg::PackageCrc32Update(crc, piece.data(), n);
        if (o.breakMode == Break::kData && flipAt >= done && flipAt < done + n) {
            piece[static_cast<std::size_t>(flipAt - done)] ^= 0x01;
        }
        ok = WriteAll(fd, piece.data(), n, static_cast<off_t>(pkg::kHeaderSize + done));
        done += n;
    }

    pkg::PackageHeader h;
    h.dataCrc = crc;
    h.dataLength = static_cast<std::uint32_t>(o.size);
    switch (o.breakMode) {
        case Break::kCrc:
            h.dataCrc ^= 0x80000000u;
            break;
        case Break::kLengthPlus:
            h.dataLength += 1;
            break;
        case Break::kLengthMinus:
            h.dataLength -= 1;
            break;
        case Break::kFlag:
            h.flag = 0x64766D74u;  // "tmvd": a plausible but wrong flag
            break;
        case Break::kReserved:
            h.reserved1[0] = 0x5A;
            h.reserved2[119] = 0xA5;
            break;
        default:
            break;
    }
    const pkg::HeaderBytes bytes = pkg::EncodePackageHeader(h);
    ok = ok && WriteAll(fd, bytes.data(), bytes.size(), 0);
    if (ok && o.breakMode == Break::kShort) {
        ok = ::ftruncate(fd, static_cast<off_t>(pkg::kHeaderSize - 1)) == 0;
    }
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        std::fprintf(stderr, "qdxpkg: cannot write %s: %s\n", o.out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return Make(o);
}
