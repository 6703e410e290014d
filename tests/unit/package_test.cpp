// The firmware package format, its CRC and the check, and the qdxpkg tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "package/package.h"

extern char** environ;

namespace {

namespace pkg = qdx::package;
namespace fs = std::filesystem;

std::vector<std::uint8_t> Data(std::size_t n, std::uint8_t seed = 7) {
    std::vector<std::uint8_t> d(n);
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
    }
    return d;
}

// A well-formed package of the given data, as the bytes of the file.
std::vector<std::uint8_t> Package(const std::vector<std::uint8_t>& data) {
    const pkg::HeaderBytes h = pkg::EncodePackageHeader(pkg::MakePackageHeader(data));
    std::vector<std::uint8_t> file(h.size() + data.size());
    std::memcpy(file.data(), h.data(), h.size());
    if (!data.empty()) {
        std::memcpy(file.data() + h.size(), data.data(), data.size());
    }
    return file;
}

void PutLe32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
std::uint32_t GetLe32(const std::vector<std::uint8_t>& file, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | file[at + static_cast<std::size_t>(i)];
    }
    return v;
}

class PackageFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qdx_package_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

TEST(PackageCrc32, StandardCheckValueAndPieces) {
    EXPECT_EQ(pkg::PackageCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(pkg::PackageCrc32(nullptr, 0), 0u);
    const auto d = Data(100000);
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < d.size(); at += 777) {
        crc =
            pkg::PackageCrc32Update(crc, d.data() + at, std::min<std::size_t>(777, d.size() - at));
    }
    EXPECT_EQ(crc, pkg::PackageCrc32(d.data(), d.size()));
}

TEST(PackageHeader, FieldsAtTheirOffsetsLittleEndian) {
    pkg::PackageHeader h;
    h.dataCrc = 0x11223344u;
    h.dataLength = 0x01020304u;
    h.reserved1[0] = 0xAA;
    h.reserved2[119] = 0xBB;
    const pkg::HeaderBytes b = pkg::EncodePackageHeader(h);
    const std::uint8_t flag[] = {'p', 'u', 'm', 't'};
    EXPECT_EQ(std::memcmp(b.data(), flag, 4), 0);
    EXPECT_EQ(b[4], 0x44);
    EXPECT_EQ(b[7], 0x11);
    EXPECT_EQ(b[8], 0xAA);
    EXPECT_EQ(b[36], 0x04);
    EXPECT_EQ(b[39], 0x01);
    EXPECT_EQ(b[159], 0xBB);
    const pkg::PackageHeader back = pkg::DecodePackageHeader(b);
    EXPECT_EQ(back.flag, pkg::PKG_MAGIC);
    EXPECT_EQ(back.dataCrc, h.dataCrc);
    EXPECT_EQ(back.dataLength, h.dataLength);
    EXPECT_EQ(back.reserved1, h.reserved1);
    EXPECT_EQ(back.reserved2, h.reserved2);
}

TEST(PackageMessage, TheOperatorsTexts) {
    EXPECT_STREQ(pkg::PackageMessage(pkg::PackageCheck::kOpenFailed),
                 "打开升级包文件失败，请选择正确的升级文件，*.bom");
    EXPECT_STREQ(pkg::PackageMessage(pkg::PackageCheck::kTooShort), "文件错误！");
    EXPECT_STREQ(pkg::PackageMessage(pkg::PackageCheck::kLengthMismatch), "文件长度不符");
    EXPECT_STREQ(pkg::PackageMessage(pkg::PackageCheck::kCrcMismatch), "CRC不匹配");
    EXPECT_STREQ(pkg::PackageMessage(pkg::PackageCheck::kValid), "");
    EXPECT_STRNE(pkg::PackageMessage(pkg::PackageCheck::kReadFailed), "");
}

struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    pkg::PackageCheck expect;
};

TEST_F(PackageFiles, EdgeCases) {
    using C = pkg::PackageCheck;
    const std::vector<Case> cases = {
        {"header only, empty data", [] { return Package({}); }, C::kValid},
        {"159 bytes", [] { return std::vector<std::uint8_t>(159, 0); }, C::kTooShort},
        {"empty file", [] { return std::vector<std::uint8_t>{}; }, C::kTooShort},
        {"one data byte", [] { return Package(Data(1)); }, C::kValid},
        {"wrong flag",
         [] {
             auto f = Package(Data(300));
             f[0] = 'x';
             return f;
         },
         C::kValid},
        {"length one larger",
         [] {
             auto f = Package(Data(300));
             PutLe32(f, 36, 301);
             return f;
         },
         C::kLengthMismatch},
        {"length one smaller",
         [] {
             auto f = Package(Data(300));
             PutLe32(f, 36, 299);
             return f;
         },
         C::kLengthMismatch},
        {"a data byte changed",
         [] {
             auto f = Package(Data(300));
             f[160 + 150] ^= 0x10;
             return f;
         },
         C::kCrcMismatch},
        {"the CRC field changed",
         [] {
             auto f = Package(Data(300));
             PutLe32(f, 4, GetLe32(f, 4) + 1);
             return f;
         },
         C::kCrcMismatch},
        {"reserved bytes changed",
         [] {
             auto f = Package(Data(300));
             f[8] ^= 0xFF;
             f[35] ^= 0xFF;
             f[40] ^= 0xFF;
             f[159] ^= 0xFF;
             return f;
         },
         C::kValid},
        {"a byte appended",
         [] {
             auto f = Package(Data(300));
             f.push_back(0);
             return f;
         },
         C::kLengthMismatch},
        // Larger than one piece of the streamed CRC, changed in its last byte.
        {"1,000,000 bytes", [] { return Package(Data(1000000)); }, C::kValid},
        {"1,000,000 bytes, last byte changed",
         [] {
             auto f = Package(Data(1000000));
             f.back() ^= 1;
             return f;
         },
         C::kCrcMismatch},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = Write("case" + std::to_string(i++) + ".bom", c.make());
        const pkg::PackageVerdict v = pkg::VerifyPackage(path);
        EXPECT_EQ(v.check, c.expect) << c.name;
        EXPECT_EQ(v.Valid(), c.expect == C::kValid) << c.name;
    }
}

// A file of 4 GiB and more: its data length, taken modulo 2^32, would be the
// header's 40, and the CRC of the 40 bytes behind the header is right; the
// length is still not the file's. Sparse, so it costs no disk.
TEST_F(PackageFiles, ALengthThatMatchesOnlyModulo4GiBIsAMismatch) {
    const std::vector<std::uint8_t> zeros(40, 0);
    pkg::PackageHeader header = pkg::MakePackageHeader(zeros);
    ASSERT_EQ(header.dataLength, 40u);
    const std::string path = Write("huge.bom", {});
    {
        const pkg::HeaderBytes raw = pkg::EncodePackageHeader(header);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()),
                   static_cast<std::streamsize>(raw.size()));
    }
    const off_t length = static_cast<off_t>(pkg::kHeaderSize) + (off_t{1} << 32) + 40;
    if (::truncate(path.c_str(), length) != 0) {
        GTEST_SKIP() << "no room for a sparse file of 4 GiB here: " << std::strerror(errno);
    }
    const pkg::PackageVerdict v = pkg::VerifyPackage(path);
    EXPECT_EQ(v.check, pkg::PackageCheck::kLengthMismatch);
    EXPECT_FALSE(v.Valid());
}

TEST_F(PackageFiles, WhatCannotBeOpenedAsAPackage) {
    const pkg::PackageVerdict missing = pkg::VerifyPackage((dir_ / "missing.bom").string());
    EXPECT_EQ(missing.check, pkg::PackageCheck::kOpenFailed);
    EXPECT_EQ(missing.systemError, ENOENT);
    EXPECT_EQ(pkg::VerifyPackage(dir_.string()).check, pkg::PackageCheck::kOpenFailed);
    // A named pipe with no writer: refused at once instead of waiting for one.
    const std::string fifo = (dir_ / "pipe.bom").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(pkg::VerifyPackage(fifo).check, pkg::PackageCheck::kOpenFailed);
    EXPECT_EQ(pkg::VerifyPackage("").check, pkg::PackageCheck::kOpenFailed);
}

TEST(VerifyPackage, AFileThatEndsBeforeItsLengthIsAReadFailure) {
    // sysfs files say 4096 bytes and hold a few: the read after the open fails.
    const char* path = "/sys/devices/system/cpu/online";
    struct stat st {};
    if (::stat(path, &st) != 0 || st.st_size < 160) {
        GTEST_SKIP() << "no sysfs here";
    }
    const pkg::PackageVerdict v = pkg::VerifyPackage(path);
    EXPECT_EQ(v.check, pkg::PackageCheck::kReadFailed);
    EXPECT_EQ(v.systemError, EIO);
}

std::vector<std::uint8_t> ReadAll(int fd) {
    std::vector<std::uint8_t> out;
    std::uint8_t buf[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0) {
            return out;
        }
        out.insert(out.end(), buf, buf + n);
        at += n;
    }
}

// Whatever happens to the file after the check, the snapshot that was checked
// keeps the checked bytes, and its path opens them.
TEST_F(PackageFiles, TheSnapshotKeepsTheCheckedBytes) {
    const std::vector<std::uint8_t> good = Package(Data(70000));
    std::vector<std::uint8_t> bad = good;
    bad[5000] ^= 0xFF;
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"replaced",
         [&](const std::string& p) {
             const std::string other = p + ".new";
             std::ofstream(other, std::ios::binary)
                 .write(reinterpret_cast<const char*>(bad.data()),
                        static_cast<std::streamsize>(bad.size()));
             ASSERT_EQ(std::rename(other.c_str(), p.c_str()), 0);
         }},
        {"rewritten in place",
         [&](const std::string& p) {
             std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(5000);
             f.put(static_cast<char>(bad[5000]));
         }},
        {"truncated", [&](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); }},
        {"deleted", [&](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string path = Write("snap" + std::to_string(i++) + ".bom", good);
        pkg::CheckedPackage checked = pkg::SnapshotAndVerify(path);
        ASSERT_TRUE(checked.verdict.Valid()) << c.name;
        ASSERT_TRUE(checked.snapshot.Valid()) << c.name;
        c.change(path);
        EXPECT_EQ(checked.snapshot.Size(), good.size()) << c.name;
        EXPECT_EQ(ReadAll(checked.snapshot.Fd()), good) << c.name;
        EXPECT_TRUE(pkg::VerifyPackageFile(checked.snapshot.Fd()).Valid()) << c.name;
        // What the library opens by the snapshot's path.
        const int reopened = ::open(checked.snapshot.Path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reopened, 0) << c.name;
        EXPECT_TRUE(pkg::IsSealed(reopened)) << c.name;
        EXPECT_EQ(ReadAll(reopened), good) << c.name;
        ::close(reopened);
    }
}

TEST_F(PackageFiles, TheSnapshotCannotBeChangedAndTellsWhatFailed) {
    const std::string path = Write("a.bom", Package(Data(3000)));
    pkg::PackageSnapshot s = pkg::PackageSnapshot::Take(path);
    ASSERT_TRUE(s.Valid());
    EXPECT_TRUE(pkg::IsSealed(s.Fd()));
    const int writable = ::open(s.Path().c_str(), O_RDWR | O_CLOEXEC);
    if (writable >= 0) {
        EXPECT_LT(::pwrite(writable, "x", 1, 0), 0) << "a sealed snapshot takes no write";
        EXPECT_NE(::ftruncate(writable, 10), 0);
        ::close(writable);
    }
    const int plain = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(pkg::IsSealed(plain)) << "a file on disk can still change";
    ::close(plain);

    const pkg::CheckedPackage missing = pkg::SnapshotAndVerify((dir_ / "none.bom").string());
    EXPECT_EQ(missing.verdict.check, pkg::PackageCheck::kOpenFailed);
    EXPECT_EQ(missing.verdict.systemError, ENOENT);
    EXPECT_EQ(pkg::SnapshotAndVerify(dir_.string()).verdict.check, pkg::PackageCheck::kOpenFailed);
    std::vector<std::uint8_t> wrongCrc = Package(Data(3000));
    wrongCrc[200] ^= 1;
    EXPECT_EQ(pkg::SnapshotAndVerify(Write("b.bom", wrongCrc)).verdict.check,
              pkg::PackageCheck::kCrcMismatch);
}

int RunTool(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string tool = QDXPKG_PATH;
    argv.push_back(tool.data());
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PackageFiles, ToolMakesEachKindOfPackage) {
    using C = pkg::PackageCheck;
    const struct {
        const char* mode;
        C expect;
    } kModes[] = {{"", C::kValid},
                  {"crc", C::kCrcMismatch},
                  {"data", C::kCrcMismatch},
                  {"length+1", C::kLengthMismatch},
                  {"length-1", C::kLengthMismatch},
                  {"short", C::kTooShort},
                  {"flag", C::kValid},
                  {"reserved", C::kValid}};
    for (const auto& m : kModes) {
        const std::string out = (dir_ / (std::string("tool_") + m.mode + ".bom")).string();
        std::vector<std::string> args{"make", "--size", "70000", "--seed", "3", out};
        if (*m.mode) {
            args.insert(args.end() - 1, {"--break", m.mode});
        }
        ASSERT_EQ(RunTool(args), 0) << m.mode;
        EXPECT_EQ(pkg::VerifyPackage(out).check, m.expect) << m.mode;
        if (m.expect != C::kTooShort) {
            EXPECT_EQ(fs::file_size(out), 160u + 70000u) << m.mode;
        }
    }
    // The same seed gives the same file; the header describes the data.
    const std::string a = (dir_ / "a.bom").string();
    const std::string b = (dir_ / "b.bom").string();
    ASSERT_EQ(RunTool({"make", "--size", "0", a}), 0);
    EXPECT_TRUE(pkg::VerifyPackage(a).Valid());
    EXPECT_EQ(fs::file_size(a), 160u);
    ASSERT_EQ(RunTool({"make", "--size", "5000", "--seed", "9", a}), 0);
    ASSERT_EQ(RunTool({"make", "--size", "5000", "--seed", "9", b}), 0);
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    EXPECT_TRUE(
        std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb)));

    EXPECT_EQ(RunTool({"make", "--size", "4294967296", a}), 2);
    EXPECT_EQ(RunTool({"make", "--size", "10", "--break", "bogus", a}), 2);
    EXPECT_EQ(RunTool({"make", "--size", "0", "--break", "data", a}), 2);
    EXPECT_EQ(RunTool({"make", "--size", "10", (dir_ / "no/such/dir.bom").string()}), 1);
}

}  // namespace
