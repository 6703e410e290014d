// Record files take whole lines: a full disk leaves no torn line behind, a
// torn line left by someone else is not glued to the next, and writers side by
// side never interleave their bytes, whatever the length of a line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/line_file.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LineFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/qdx-lines-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string dir_;
};

TEST_F(LineFile, MakesTheMissingFoldersAndAddsTheLineBreak) {
    const std::string path = dir_ + "/a/b/records.jsonl";
    EXPECT_EQ(qdx::core::AppendWholeLine(path, "one"), "");
    EXPECT_EQ(qdx::core::AppendWholeLine(path, "two"), "");
    EXPECT_EQ(Slurp(path), "one\ntwo\n");
}

TEST_F(LineFile, ALineCutShortElsewhereIsNotGluedToTheNext) {
    const std::string path = dir_ + "/records.jsonl";
    std::ofstream(path, std::ios::binary) << "whole\n{\"torn";
    EXPECT_EQ(qdx::core::AppendWholeLine(path, "next"), "");
    EXPECT_EQ(Slurp(path), "whole\n{\"torn\nnext\n");
}

// A full disk, as the file-size limit makes one: the write fails, says so, and
// the file is as it was; the next line that fits is whole.
TEST_F(LineFile, AFullDiskLeavesNoPartOfTheLine) {
    const std::string path = dir_ + "/records.jsonl";
    ASSERT_EQ(qdx::core::AppendWholeLine(path, "first"), "");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string failed = qdx::core::AppendWholeLine(path, std::string(200, 'x'));
        const std::string fits = qdx::core::AppendWholeLine(path, "second");
        ::_exit(!failed.empty() && failed.find(path) == 0 && fits.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Slurp(path), "first\nsecond\n");
}

TEST_F(LineFile, WritersSideBySideKeepEveryLineWhole) {
    const std::string path = dir_ + "/records.jsonl";
    constexpr int kWriters = 4;
    constexpr int kLines = 50;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Longer than a pipe's atomic size, so only the lock keeps them whole.
            const std::string line(100000 + w, static_cast<char>('a' + w));
            bool ok = true;
            for (int i = 0; i < kLines; ++i) {
                ok = qdx::core::AppendWholeLine(path, line).empty() && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t c : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(c, &status, 0), c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_FALSE(line.empty());
        const int w = line[0] - 'a';
        ASSERT_TRUE(w >= 0 && w < kWriters);
        EXPECT_EQ(line, std::string(100000 + static_cast<std::size_t>(w), line[0]));
    }
    EXPECT_EQ(count, kWriters * kLines);
}

}  // namespace
