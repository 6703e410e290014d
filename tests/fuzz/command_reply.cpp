// A reply wait of a command (modify in either form, reboot, reset) fed a run of
// datagrams from a few senders, each cut to 16 bytes as the wait reads it. The
// wait's buffer and decisions are those of the library (reply_rules.h); what
// must hold whatever arrives:
//   - the buffer holds the datagram's bytes with zeros behind them, and a code
//     only comes from a datagram of at least 8 bytes;
//   - a modify takes only 226 or 468, in the unicast form only from the camera
//     (its target or its new address), and the first one it takes ends it;
//   - a reboot or reset reply is raised only for its running operation, only
//     from that operation's target, and at most once; only the wait's own reply
//     ends it; and when the wait is over its operation has had exactly one
//     outcome, its reply or its failure event, whichever thread raised it.
//
// Input: byte 0 picks the wait and the state of the operations, byte 1 the
// addresses; then datagrams, each a length byte (mod 17), a sender byte and
// that many bytes.
#include <arpa/inet.h>

#include <cstring>
#include <optional>

#include "fuzz_support.h"
#include "qdxnet.h"
#include "reply_rules.h"

namespace {

using qdx::CommandInFlight;
using qdx::DeviceCommand;

// Four hosts: 127.0.1.1 to 127.0.1.4.
in_addr_t Host(unsigned id) {
    return htonl(0x7F000101u + (id & 3u));
}

struct Input {
    const std::uint8_t* p;
    std::size_t left;
    bool Byte(std::uint8_t* out) {
        if (left == 0) {
            return false;
        }
        *out = *p++;
        --left;
        return true;
    }
};

void CheckStored(const std::uint8_t (&buffer)[16], const std::uint8_t* got, std::size_t n,
                 const std::optional<std::uint32_t>& code) {
    for (std::size_t i = 0; i < 16; ++i) {
        FUZZ_CHECK(buffer[i] == (i < n ? got[i] : 0));
    }
    FUZZ_CHECK(code.has_value() == (n >= 8));
    if (code) {
        FUZZ_CHECK(*code == qdx::fuzz::LittleEndianAt(got + 4));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    std::uint8_t pick = 0;
    std::uint8_t hosts = 0;
    if (!in.Byte(&pick) || !in.Byte(&hosts)) {
        return 0;
    }
    const unsigned wait = pick & 3u;  // 0, 1: modify multicast, unicast; 2 reboot; 3 reset
    const bool isModify = wait < 2;
    const DeviceCommand own = wait == 3 ? DeviceCommand::kReset : DeviceCommand::kReboot;

    qdx::ModifyRepliers repliers;
    repliers.form = wait == 1 ? qdx::ModifyForm::kUnicast : qdx::ModifyForm::kMulticast;
    repliers.hasTarget = (pick & 0x04) != 0;
    repliers.hasMoved = (pick & 0x08) != 0;
    repliers.target = Host(hosts);
    repliers.moved = Host(hosts >> 2);

    // The two operations as the wait finds them. Its own one is running (its
    // thread is in the wait); its reply may already have been raised by the
    // other thread's wait.
    CommandInFlight reboot{(pick & 0x10) != 0, (pick & 0x20) != 0, Host(hosts >> 4),
                           (pick & 0x40) != 0};
    CommandInFlight reset{(pick & 0x80) != 0, (hosts & 0x40) != 0, Host(hosts >> 6),
                          (hosts & 0x80) != 0};
    CommandInFlight& mine = own == DeviceCommand::kReboot ? reboot : reset;
    mine.running = true;
    const CommandInFlight rebootBefore = reboot;
    const CommandInFlight resetBefore = reset;
    int raisedReboot = 0;
    int raisedReset = 0;

    std::uint8_t buffer[16] = {};
    bool ended = false;
    std::uint8_t len = 0;
    std::uint8_t from = 0;
    while (!ended && in.Byte(&len) && in.Byte(&from)) {
        const std::size_t n = std::min<std::size_t>(len % 17u, in.left);
        const auto got = qdx::fuzz::HeapCopy(in.p, n);
        in.p += n;
        in.left -= n;
        if (n == 0) {
            continue;  // an empty read is no datagram to the wait
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(got.get());
        const std::optional<std::uint32_t> code = qdx::StoreCommandReply(buffer, bytes, n);
        CheckStored(buffer, bytes, n, code);
        const in_addr_t sender = Host(from);

        if (isModify) {
            const bool taken = code && qdx::IsModifyReply(repliers, sender, *code);
            const bool isReplyCode =
                code && (*code == MSG_UC_MODIFY_REPLY || *code == MSG_MC_MODIFY_REPLY);
            const bool fromCamera = repliers.form == qdx::ModifyForm::kMulticast ||
                                    (repliers.hasTarget && sender == repliers.target) ||
                                    (repliers.hasMoved && sender == repliers.moved);
            FUZZ_CHECK(taken == (isReplyCode && fromCamera));
            ended = taken;
            continue;
        }

        if (!code) {
            continue;
        }
        const CommandInFlight rebootNow = reboot;
        const CommandInFlight resetNow = reset;
        const qdx::CommandReplyTake take = qdx::TakeCommandReply(reboot, reset, own, sender, *code);
        FUZZ_CHECK(!take.endsWait || take.raise);
        if (!take.raise) {
            FUZZ_CHECK(reboot.outcomeRaised == rebootNow.outcomeRaised);
            FUZZ_CHECK(reset.outcomeRaised == resetNow.outcomeRaised);
            continue;
        }
        // Raised: for the operation its code names, from that operation's
        // target, while it runs and has had no outcome yet.
        FUZZ_CHECK(*code == MSG_REBOOT_REPLY || *code == MSG_RESET_REPLY);
        const bool ofReboot = *code == MSG_REBOOT_REPLY;
        const CommandInFlight& was = ofReboot ? rebootNow : resetNow;
        FUZZ_CHECK(was.running && was.hasTarget && was.targetAddr == sender && !was.outcomeRaised);
        FUZZ_CHECK((ofReboot ? reboot : reset).outcomeRaised);
        (ofReboot ? raisedReboot : raisedReset) += 1;
        FUZZ_CHECK(take.endsWait == (ofReboot == (own == DeviceCommand::kReboot)));
        ended = take.endsWait;
    }
    if (isModify) {
        return 0;
    }

    // Nothing raised twice, nothing raised for an operation that had its outcome.
    FUZZ_CHECK(raisedReboot <= (rebootBefore.outcomeRaised ? 0 : 1));
    FUZZ_CHECK(raisedReset <= (resetBefore.outcomeRaised ? 0 : 1));
    // The other operation's state is its own wait's to end.
    const CommandInFlight& other = own == DeviceCommand::kReboot ? reset : reboot;
    const CommandInFlight& otherBefore = own == DeviceCommand::kReboot ? resetBefore : rebootBefore;
    FUZZ_CHECK(other.running == otherBefore.running);

    const bool ownRaisedBefore =
        own == DeviceCommand::kReboot ? rebootBefore.outcomeRaised : resetBefore.outcomeRaised;
    const int ownRaisedHere = own == DeviceCommand::kReboot ? raisedReboot : raisedReset;
    const bool failed = qdx::EndCommandWait(mine);
    // Exactly one outcome for the wait's own operation.
    FUZZ_CHECK((ownRaisedBefore ? 1 : 0) + ownRaisedHere + (failed ? 1 : 0) == 1);
    FUZZ_CHECK(!mine.running && mine.outcomeRaised);
    // A second end raises nothing more.
    FUZZ_CHECK(!qdx::EndCommandWait(mine));
    return 0;
}
