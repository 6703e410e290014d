// A reply wait of a command (modify in either form, reboot, reset) fed a run of
// datagrams from a few senders, each cut to 16 bytes as the wait reads it. The
// wait's buffer and decisions are those of the library (reply_rules.h); what
// must hold whatever arrives:
//   - the buffer holds the datagram's bytes with zeros behind them, and a code
//     only comes from a datagram of at least 8 bytes;
//   - a multicast modify takes 226 or 468 from anyone, and the first ends it;
//   - on the port that reboot, reset and the unicast modify share, a reply is
//     raised only for the running operation its code names, only from that
//     operation's camera (a reboot's or reset's target; a modify's target or
//     its new address), and at most once; only the wait's own reply ends it;
//     and when the wait is over its operation has had exactly one outcome, its
//     reply or its failure event, whichever thread raised it.
//
// Input: three bytes pick the wait, the addresses and the state of the other
// operations; then datagrams, each a length byte (mod 17), a sender byte and
// that many bytes.
#include <algorithm>
#include <cstring>
#include <optional>

#include "fuzz_support.h"
#include "platform.h"
#include "qdxnet.h"
#include "reply_rules.h"

namespace {

using qdx::CommandInFlight;
using qdx::ModifyInFlight;
using qdx::UnicastWait;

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

bool IsModifyCode(std::uint32_t code) {
    return code == MSG_UC_MODIFY_REPLY || code == MSG_MC_MODIFY_REPLY;
}

// The three operations of the shared port, as a wait finds them.
struct Ops {
    CommandInFlight reboot;
    CommandInFlight reset;
    ModifyInFlight modify;
    bool Raised(UnicastWait w) const {
        return w == UnicastWait::kReboot  ? reboot.outcomeRaised
               : w == UnicastWait::kReset ? reset.outcomeRaised
                                          : modify.outcomeRaised;
    }
    bool Running(UnicastWait w) const {
        return w == UnicastWait::kReboot  ? reboot.running
               : w == UnicastWait::kReset ? reset.running
                                          : modify.running;
    }
    // The camera that may answer w.
    bool FromCamera(UnicastWait w, in_addr_t sender) const {
        if (w == UnicastWait::kModify) {
            const qdx::ModifyRepliers& r = modify.repliers;
            return (r.hasTarget && sender == r.target) || (r.hasMoved && sender == r.moved);
        }
        const CommandInFlight& c = w == UnicastWait::kReboot ? reboot : reset;
        return c.hasTarget && c.targetAddr == sender;
    }
};

std::optional<UnicastWait> OperationOf(std::uint32_t code) {
    if (code == MSG_REBOOT_REPLY) {
        return UnicastWait::kReboot;
    }
    if (code == MSG_RESET_REPLY) {
        return UnicastWait::kReset;
    }
    if (IsModifyCode(code)) {
        return UnicastWait::kModify;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    std::uint8_t pick = 0;
    std::uint8_t hosts = 0;
    std::uint8_t more = 0;
    if (!in.Byte(&pick) || !in.Byte(&hosts) || !in.Byte(&more)) {
        return 0;
    }
    const unsigned wait = pick & 3u;  // 0 modify by multicast, 1 by unicast, 2 reboot, 3 reset
    const bool multicastModify = wait == 0;
    const UnicastWait own = wait == 2   ? UnicastWait::kReboot
                            : wait == 3 ? UnicastWait::kReset
                                        : UnicastWait::kModify;

    Ops ops;
    ops.modify.running = (more & 0x04) != 0;
    ops.modify.outcomeRaised = (more & 0x08) != 0;
    ops.modify.repliers.form = qdx::ModifyForm::kUnicast;
    ops.modify.repliers.hasTarget = (pick & 0x04) != 0;
    ops.modify.repliers.hasMoved = (pick & 0x08) != 0;
    ops.modify.repliers.target = Host(hosts);
    ops.modify.repliers.moved = Host(hosts >> 2);
    ops.reboot = {(pick & 0x10) != 0, (pick & 0x20) != 0, Host(hosts >> 4), (pick & 0x40) != 0};
    ops.reset = {(pick & 0x80) != 0, (more & 0x01) != 0, Host(hosts >> 6), (more & 0x02) != 0};
    // The wait's own operation runs (its thread is in the wait); its reply may
    // already have been raised by another thread's wait.
    if (!multicastModify) {
        (own == UnicastWait::kReboot  ? ops.reboot.running
         : own == UnicastWait::kReset ? ops.reset.running
                                      : ops.modify.running) = true;
    }
    const Ops before = ops;
    int raised[3] = {0, 0, 0};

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
        if (!code) {
            continue;
        }
        const in_addr_t sender = Host(from);

        if (multicastModify) {
            ended = qdx::IsModifyReply(qdx::ModifyRepliers{}, sender, *code);
            FUZZ_CHECK(ended == IsModifyCode(*code));
            continue;
        }

        const Ops now = ops;
        const qdx::UnicastReplyTake take =
            qdx::TakeUnicastReply(ops.reboot, ops.reset, ops.modify, own, sender, *code);
        FUZZ_CHECK(!take.endsWait || take.raise);
        const std::optional<UnicastWait> of = OperationOf(*code);
        if (!take.raise) {
            for (UnicastWait w :
                 {UnicastWait::kModify, UnicastWait::kReboot, UnicastWait::kReset}) {
                FUZZ_CHECK(ops.Raised(w) == now.Raised(w));
            }
            // Not taken although it was due: lost.
            FUZZ_CHECK(!of || !now.Running(*of) || now.Raised(*of) || !now.FromCamera(*of, sender));
            continue;
        }
        // Raised: for the operation its code names, from that operation's
        // camera, while it runs and has had no outcome yet.
        FUZZ_CHECK(of.has_value() && take.of == *of);
        FUZZ_CHECK(now.Running(*of) && !now.Raised(*of) && now.FromCamera(*of, sender));
        FUZZ_CHECK(ops.Raised(*of));
        ++raised[static_cast<int>(*of)];
        FUZZ_CHECK(take.endsWait == (*of == own));
        ended = take.endsWait;
    }
    if (multicastModify) {
        return 0;
    }

    // Nothing raised twice, nothing raised for an operation that had its outcome.
    for (UnicastWait w : {UnicastWait::kModify, UnicastWait::kReboot, UnicastWait::kReset}) {
        FUZZ_CHECK(raised[static_cast<int>(w)] <= (before.Raised(w) ? 0 : 1));
        // The other operations' states are their own waits' to end.
        if (w != own) {
            FUZZ_CHECK(ops.Running(w) == before.Running(w));
        }
    }
    const bool failed =
        own == UnicastWait::kModify
            ? qdx::EndModifyWait(ops.modify)
            : qdx::EndCommandWait(own == UnicastWait::kReboot ? ops.reboot : ops.reset);
    // Exactly one outcome for the wait's own operation.
    FUZZ_CHECK((before.Raised(own) ? 1 : 0) + raised[static_cast<int>(own)] + (failed ? 1 : 0) ==
               1);
    FUZZ_CHECK(!ops.Running(own) && ops.Raised(own));
    // A second end raises nothing more.
    FUZZ_CHECK(!(own == UnicastWait::kModify
                     ? qdx::EndModifyWait(ops.modify)
                     : qdx::EndCommandWait(own == UnicastWait::kReboot ? ops.reboot : ops.reset)));
    return 0;
}
