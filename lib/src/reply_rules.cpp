/*
 * Judges bytes that were already received: whether they are a reply, whose it is and what it
 * settles. Nothing here reads a socket or takes a lock, so callers hold the lock on the in-flight
 * records they pass in. In those records outcomeRaised is the shared latch: a taken reply or the
 * end of the wait sets it, whichever comes first, and the other then raises nothing.
 */
#include "reply_rules.h"

#include <algorithm>
#include <cstring>

#include "qdxnet.h"

namespace qdx {

bool TakeSearchReply(std::uint32_t code, std::span<const std::uint8_t> buffer,
                     std::int64_t received, std::span<std::uint8_t> payload) {
    // The size test comes first so that the subtraction can't wrap; the equality makes the copy
    // below fill payload exactly.
    if (buffer.size() < wire::kHeaderSize || payload.size() != buffer.size() - wire::kHeaderSize) {
        return false;
    }
    // With a 300-byte buffer, an oversized datagram that ReceiveDatagram reports as 301 fails
    // here.
    if (received < 0 || static_cast<std::uint64_t>(received) > buffer.size()) {
        return false;
    }
    // received isn't held against the header size: a datagram cut inside the header is judged with
    // the zeros the caller cleared the buffer to.
    if (!wire::HasMagic(buffer) || wire::ReadCode(buffer.data()) != code) {
        return false;
    }
    std::copy(buffer.begin() + wire::kHeaderSize, buffer.end(), payload.begin());
    return true;
}

std::optional<std::uint32_t> StoreCommandReply(std::uint8_t (&buffer)[wire::kHeaderSize],
                                               const std::uint8_t* got, std::size_t n) {
    n = std::min(n, sizeof buffer);
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, got, n);
    // With 6 bytes, the zeros behind them would pass for part of the code.
    if (n < 8) {
        return std::nullopt;
    }
    return wire::ReadCode(buffer);
}

bool IsModifyReply(const ModifyRepliers& repliers, in_addr_t sender, std::uint32_t code) {
    if (code != MSG_UC_MODIFY_REPLY && code != MSG_MC_MODIFY_REPLY) {
        return false;
    }
    if (repliers.form == ModifyForm::kMulticast) {
        return true;
    }
    // The flags keep an address left at 0 from matching a sender of 0.
    return (repliers.hasTarget && sender == repliers.target) ||
           (repliers.hasMoved && sender == repliers.moved);
}

namespace {

template <typename InFlight>
bool EndWait(InFlight& own) {
    // Read before the latch is set, so a second call gives false.
    const bool failed = !own.outcomeRaised;
    own.outcomeRaised = true;
    own.running = false;
    return failed;
}

}  // namespace

UnicastReplyTake TakeUnicastReply(CommandInFlight& reboot, CommandInFlight& reset,
                                  ModifyInFlight& modify, UnicastWait own, in_addr_t sender,
                                  std::uint32_t code) {
    UnicastWait of = UnicastWait::kModify;
    if (code == MSG_REBOOT_REPLY || code == MSG_RESET_REPLY) {
        of = code == MSG_REBOOT_REPLY ? UnicastWait::kReboot : UnicastWait::kReset;
        CommandInFlight& op = of == UnicastWait::kReboot ? reboot : reset;
        if (!op.running || !op.hasTarget || op.targetAddr != sender || op.outcomeRaised) {
            return {};
        }
        // A reset reply read by the reboot wait gives {true, false, kReset}; EndCommandWait on the
        // reset then returns false.
        op.outcomeRaised = true;
    } else if (code == MSG_UC_MODIFY_REPLY || code == MSG_MC_MODIFY_REPLY) {
        if (!modify.running || modify.outcomeRaised ||
            !IsModifyReply(modify.repliers, sender, code)) {
            return {};
        }
        modify.outcomeRaised = true;
    } else {
        return {};
    }
    // Another operation's reply, taken for it, leaves this wait waiting for
    // its own.
    return {true, of == own, of};
}

bool EndCommandWait(CommandInFlight& own) {
    return EndWait(own);
}

bool EndModifyWait(ModifyInFlight& own) {
    return EndWait(own);
}

bool ReplyHeaderReader::Add(std::size_t n) {
    have_ += std::min(n, Room());
    if (have_ < wire::kHeaderSize) {
        return false;
    }
    // Only the count restarts: after reads of 10 and 6 bytes, Header() still decodes bytes_ until
    // the next read overwrites them.
    have_ = 0;
    return true;
}

UpgradeReplyStep DecideUpgradeReply(const wire::MsgHeader& reply) {
    // Without the magic, code and param carry no meaning, so neither is looked at.
    if (!reply.IsGenuine()) {
        return {UpgradeReplyAction::kEnd};
    }
    if (reply.code == MSG_UPGRADE_RESULT) {
        const std::int32_t status = reply.param;
        return {UpgradeReplyAction::kResult, status == UPG_STATUS_OK ? UPG_DONE : UPG_FAILED,
                status};
    }
    if (reply.code == MSG_FLASH_PROGRESS) {
        return {UpgradeReplyAction::kFlashProgress, reply.param, 0};
    }
    return {};
}

}  // namespace qdx
