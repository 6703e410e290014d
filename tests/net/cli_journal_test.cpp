// qdxctl journal on a journal file the test writes: which entries a time
// keeps, times it cannot read, lines it cannot read, texts that are no
// terminal's business.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "process.h"

namespace {

// Its assertions are in qdxctl's English.
const auto* const kLanguage =
    ::testing::AddGlobalTestEnvironment(new qdx::test::QdxctlSpeaks("en_US"));

using qdx::test::Qdxctl;

using qdx::test::ProcessResult;
using qdx::test::RunProcess;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Entry(const char* time, const char* serial, const char* detail = "") {
    return std::string("{\"time\":\"") + time +
           "\",\"program\":\"qdxctl\",\"action\":\"reboot\",\"card\":\"lo\",\"serial\":\"" +
           serial + "\",\"mac\":\"\",\"ip\":\"198.18.0.1\",\"outcome\":\"sent\",\"detail\":\"" +
           detail + "\",\"before\":null,\"after\":null}";
}

// The serial numbers of the --json lines printed, in order.
std::string Serials(const std::string& out) {
    std::string serials;
    for (std::size_t at = out.find("\"serial\":\""); at != std::string::npos;
         at = out.find("\"serial\":\"", at + 1)) {
        serials += out.substr(at + 10, out.find('"', at + 10) - at - 10);
    }
    return serials;
}

class QdxctlJournal : public qdx::test::StateFolderTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StateFolderTest::SetUp());
        std::filesystem::create_directories(state_ + "/qdx");
    }
    void WriteJournal(const std::vector<std::string>& lines) {
        std::ofstream out(state_ + "/qdx/journal.jsonl", std::ios::binary);
        for (const std::string& l : lines) {
            out << l << "\n";
        }
    }
};

TEST_F(QdxctlJournal, ATimeOrADayKeepsAllOfIt) {
    WriteJournal({Entry("2026-12-21T23:59:59Z", "A"), Entry("2026-12-22T00:00:00Z", "B"),
                  Entry("2026-12-22T06:30:00Z", "C"), Entry("2026-12-22T23:59:59Z", "D"),
                  Entry("2026-12-23T00:00:00Z", "E")});
    struct {
        std::vector<std::string> options;
        const char* serials;
    } cases[] = {
        {{}, "ABCDE"},
        {{"--until", "2026-12-22"}, "ABCD"},
        {{"--since", "2026-12-22"}, "BCDE"},
        {{"--since", "2026-12-22", "--until", "2026-12-22"}, "BCD"},
        {{"--until", "2026-12-22T06:30:00Z"}, "ABC"},
        {{"--until", "2026-12-22T06"}, "ABC"},
        {{"--until", "2026-12-22T05"}, "AB"},
        {{"--since", "2026-12-22T06:30:00Z"}, "CDE"},
        {{"--since", "2026-12-22T06:30:01Z"}, "DE"},
        {{"--until", "2026-12"}, "ABCDE"},
        {{"--until", "2026-11"}, ""},
        {{"--since", "2027"}, ""},
        {{"--serial", "C", "--until", "2026-12-22"}, "C"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"journal", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Qdxctl(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Serials(r.out), c.serials) << testing::PrintToString(c.options);
    }
    // The help says which it is.
    EXPECT_THAT(Qdxctl({"journal", "--help"}).out,
                HasSubstr("--until 2026-12-22 keeps that whole day"));
}

TEST_F(QdxctlJournal, ATimeItCannotReadIsBadUsage) {
    WriteJournal({Entry("2026-12-22T06:30:00Z", "A")});
    for (const char* option : {"--since", "--until"}) {
        for (const char* time : {"yesterday", "2026-12-32", "22.12.2026", "2026-12-22 06:30", ""}) {
            const ProcessResult r = Qdxctl({"journal", option, time});
            EXPECT_EQ(r.exitCode, 2) << option << " " << time;
            EXPECT_EQ(r.out, "") << option << " " << time;
            EXPECT_THAT(r.err, HasSubstr("2026-12-22T06:30:00Z")) << "the form it wants";
        }
    }
}

// Every escape a JSON writer may use reads as the text it stands for; lines
// written with spaces are read too; a torn line is left out and said once.
TEST_F(QdxctlJournal, ReadsEveryLineAJsonWriterMakesAndSaysWhatItCannot) {
    WriteJournal({Entry("2026-12-22T06:30:00Z", "A\\u0042", "\\u53c2\\u6570 \\\"ok\\\""),
                  "{\"time\": \"2026-12-22T06:31:00Z\", \"serial\": \"S\"}",
                  "{\"time\":\"2026-12-22T06:3", "not json",
                  Entry("2026-12-22T06:32:00Z", "E\\u001b]0;owned\\u0007", "tab\\there")});
    const ProcessResult r = Qdxctl({"journal"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, HasSubstr("AB "));
    EXPECT_THAT(r.out, HasSubstr("参数 \"ok\""));
    EXPECT_THAT(r.out, HasSubstr("2026-12-22T06:31:00Z"));
    EXPECT_THAT(r.out, HasSubstr("E?]0;owned?"));
    EXPECT_THAT(r.out, HasSubstr("tab?here"));
    EXPECT_THAT(r.out, Not(HasSubstr("\x1b"))) << "no escape reaches the terminal";
    EXPECT_THAT(r.out, Not(HasSubstr("\x07")));
    EXPECT_THAT(r.err, HasSubstr("2 lines of " + state_ + "/qdx/journal.jsonl could not be read"));
    EXPECT_EQ(r.err.find("could not be read"), r.err.rfind("could not be read")) << "said once";
    // --json gives the lines as stored.
    const ProcessResult j = Qdxctl({"journal", "--json", "--serial", "S"});
    EXPECT_EQ(j.out, "{\"time\": \"2026-12-22T06:31:00Z\", \"serial\": \"S\"}\n");
}

}  // namespace
