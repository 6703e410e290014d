// The Windows halves of the system layer's files and of the package snapshot,
// run under Wine: a record file takes whole lines, and a snapshot holds the
// bytes it took whatever happens to the file afterwards. (On Linux the same
// behaviour has its own tests beside the POSIX halves: line_file_test and
// package_test.)
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/line_file.h"
#include "package/snapshot.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qdx-files-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path Write(const char* name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path dir_;
};

TEST_F(Files, ARecordFileTakesWholeLinesInFoldersItMakes) {
    const fs::path path = dir_ / "a" / "b" / "records.jsonl";
    EXPECT_EQ(qdx::core::AppendWholeLine(path.string(), "one"), "");
    EXPECT_EQ(qdx::core::AppendWholeLine(path.string(), "two"), "");
    EXPECT_EQ(Slurp(path), "one\ntwo\n");
    // A line cut short by someone else is not glued to the next.
    std::ofstream(path, std::ios::binary | std::ios::app) << "{\"torn";
    EXPECT_EQ(qdx::core::AppendWholeLine(path.string(), "next"), "");
    EXPECT_EQ(Slurp(path), "one\ntwo\n{\"torn\nnext\n");
}

TEST_F(Files, ASnapshotHoldsTheBytesItTook) {
    // Bytes a text mode would change: line ends, a ^Z, a NUL.
    const std::string bytes = std::string("a\r\nb\nc\x1A", 7) + std::string(1, '\0') + "end";
    const fs::path path = Write("p.bom", bytes);
    qdx::package::PackageSnapshot s = qdx::package::PackageSnapshot::Take(path.string());
    ASSERT_TRUE(s.Valid()) << s.error();
    EXPECT_EQ(s.Size(), bytes.size());
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << "something else entirely";
    EXPECT_EQ(Slurp(s.Path()), bytes);
    const std::string copy = s.Path();
    s = qdx::package::PackageSnapshot();
    EXPECT_FALSE(fs::exists(copy));  // the copy goes with its snapshot
}

TEST_F(Files, ASnapshotThatCannotBeTakenSaysWhy) {
    const struct {
        fs::path path;
        int error;
    } cases[] = {
        {dir_ / "missing.bom", ENOENT},
#ifdef _WIN32
        {dir_, EACCES},  // what Windows answers an open of a directory
#else
        {dir_, EISDIR},
#endif
    };
    for (const auto& c : cases) {
        const qdx::package::PackageSnapshot s =
            qdx::package::PackageSnapshot::Take(c.path.string());
        EXPECT_FALSE(s.Valid()) << c.path;
        EXPECT_TRUE(s.OpenFailed()) << c.path;
        EXPECT_EQ(s.error(), c.error) << c.path;
        EXPECT_EQ(s.Path(), "") << c.path;
    }
    const qdx::package::PackageSnapshot none = qdx::package::PackageSnapshot::Adopt(-1);
    EXPECT_FALSE(none.Valid());
    EXPECT_EQ(none.error(), EBADF);
}

}  // namespace
