// Texts from outside on qdxctl's output: camera texts in the CSV list and the
// names of programs holding a port. Escape sequences and BEL in them could
// set the terminal's title, colours or clipboard; they show as '?', as the
// table shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli_fleet.h"
#include "cli_run.h"
#include "process.h"
#include "qdxnet.h"
#include "sim/fleet.h"

namespace {

// Its assertions are in qdxctl's English.
const auto* const kLanguage =
    ::testing::AddGlobalTestEnvironment(new qdx::test::QdxctlSpeaks("en_US"));

using qdx::test::Qdxctl;
using qdx::test::SetText;

using qdx::test::ProcessResult;
using ::testing::HasSubstr;
using ::testing::Not;

// No byte of a control character: C0, DEL, and C1 as UTF-8 (C2 80 to C2 9F).
void ExpectNoControl(const std::string& text, const char* what) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            continue;
        }
        EXPECT_FALSE(b < 0x20 || b == 0x7F) << what << ": byte " << int(b) << " at " << i;
        EXPECT_FALSE(b == 0xC2 && i + 1 < text.size() &&
                     static_cast<unsigned char>(text[i + 1]) < 0xA0)
            << what << ": a C1 control at " << i;
    }
}

TEST(OutsideText, TheCsvListShowsNoControlCharacter) {
    auto setups = qdx::sim::MakeCameraSetups(2);
    // OSC 0 (title), OSC 52 (clipboard), CSI (clear), BEL, DEL, CR, TAB.
    SetText(setups[0].info.DevName, sizeof setups[0].info.DevName,
            "\x1b]0;owned\x07"
            "cam\x1b[2J\x7f");
    SetText(setups[1].info.DevName, sizeof setups[1].info.DevName, "\x1b]52;c;eA==\x07z\r\t");
    SetText(setups[1].info.strSoftVer, sizeof setups[1].info.strSoftVer, "V1\x1b[31m");
    qdx::sim::Fleet fleet(setups);
    const ProcessResult r = Qdxctl({"search", "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectNoControl(r.out, "search --csv");
    EXPECT_THAT(r.out, HasSubstr("?]0;owned?cam?[2J?"));
    EXPECT_THAT(r.out, HasSubstr("?]52;c;eA==?z??"));
    EXPECT_THAT(r.out, HasSubstr("V1?[31m"));
    // The exact texts stay in JSON.
    EXPECT_THAT(Qdxctl({"search", "--json"}).out, HasSubstr("\\u001b]0;owned\\u0007cam"));
}

// A program whose name holds an escape sequence keeps the search's port.
class HeldPort : public ::testing::Test {
  protected:
    void SetUp() override {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            ::prctl(PR_SET_NAME, "\x1b]0;x\x07held\x1b[5m", 0, 0, 0);
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(PORT_MC_LOCAL);
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            const char c = bound ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(c, 'y') << "the port could not be held";
    }
    void TearDown() override {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    pid_t child_ = -1;
};

TEST_F(HeldPort, DoctorAndSearchNameItWithoutItsControlCharacters) {
    const ProcessResult doctor = Qdxctl({"doctor"});
    ExpectNoControl(doctor.out, "doctor");
    EXPECT_THAT(doctor.out, HasSubstr("?]0;x?held?[5m (pid " + std::to_string(child_) + ")"));
    const ProcessResult search = Qdxctl({"search"});
    ExpectNoControl(search.err, "search");
    EXPECT_THAT(search.err, HasSubstr("?]0;x?held?[5m"));
}

}  // namespace
