// What the command-line tests share: qdxctl run as a process, output and files
// cut into lines, a file's whole text, a variable of the environment set for
// one scope (and with it for every qdxctl started meanwhile), and a test whose
// qdxctl keeps its journal in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace qdx::test {

#ifdef QDXCTL_PATH
// The build's own qdxctl (QDXCTL_PATH, given by the test's target) with args;
// killed after timeout.
inline ProcessResult Qdxctl(std::vector<std::string> args,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    args.insert(args.begin(), QDXCTL_PATH);
    return RunProcess(args, timeout);
}
#endif

// Whether text (UTF-8) holds a Chinese character or fullwidth punctuation.
inline bool HasCjk(const std::string& text) {
    // The CJK blocks and the fullwidth punctuation all begin with a lead
    // byte of 0xE3 to 0xE9 or 0xEF in UTF-8.
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 0xE3 && b <= 0xE9) || b == 0xEF) {
            return true;
        }
    }
    return false;
}

// The lines of text, without their line ends; a last line without one counts.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

// The whole file as it is on disk; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The file's lines; none when it cannot be read.
inline std::vector<std::string> FileLines(const std::string& path) {
    return Lines(ReadFile(path));
}

// Sets a variable of this process's environment for one scope, and gives
// back the value it had (or none) at the end.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* was = std::getenv(name)) {
            was_ = was;
        }
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (was_) {
            ::setenv(name_, was_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> was_;
};

// The language every qdxctl started in the scope speaks: LANGUAGE and LANG
// say it ("zh_CN", "en_US"), LC_ALL and LC_MESSAGES are unset so that they do
// not speak over it; the variables are given back at the end.
class ScopedLanguage {
  public:
    explicit ScopedLanguage(const char* locale)
        : language_("LANGUAGE", locale),
          lang_("LANG", (std::string(locale) + ".UTF-8").c_str()),
          all_("LC_ALL", ""),
          messages_("LC_MESSAGES", "") {}

  private:
    ScopedEnv language_;
    ScopedEnv lang_;
    ScopedEnv all_;
    ScopedEnv messages_;
};

// The language every qdxctl of a test binary speaks, whatever the locale of
// whoever runs the suite, unless a test sets another for its scope:
// ::testing::AddGlobalTestEnvironment(new QdxctlSpeaks("zh_CN")) in the file.
class QdxctlSpeaks : public ::testing::Environment {
  public:
    explicit QdxctlSpeaks(const char* locale) : locale_(locale) {}
    void SetUp() override { language_.emplace(locale_); }
    void TearDown() override { language_.reset(); }

  private:
    const char* locale_;
    std::optional<ScopedLanguage> language_;
};

// A test whose every qdxctl keeps its journal in a state folder of the test's
// own (XDG_STATE_HOME), never the user's nor the harness's: the folder is
// made before the test, and removed after it, when the harness's is given back.
class StateFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/qdx-state-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        state_ = dir;
        env_.emplace("XDG_STATE_HOME", state_.c_str());
    }
    void TearDown() override {
        env_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(state_, ignored);
    }
    std::string JournalPath() const { return state_ + "/qdx/journal.jsonl"; }
    std::vector<std::string> JournalLines() const { return FileLines(JournalPath()); }

    std::string state_;

  private:
    std::optional<ScopedEnv> env_;
};

}  // namespace qdx::test
