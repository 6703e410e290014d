// Modify, reboot, reset and time synchronisation: each request takes its
// single-flight flag (time sync has none), copies what it needs and runs on a
// detached worker that reports the outcome through the event callback.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "commands_internal.h"
#include "operations.h"
#include "wire/device_info.h"

namespace qdx {
namespace {

// The address of a dotted text in a slot that need not hold a NUL.
bool SlotAddress(std::string_view text, in_addr* out) {
    const std::string copy(text);
    return ::inet_pton(AF_INET, copy.c_str(), out) == 1;
}

enum class Read { kNothing, kOther, kEnds };

// Datagrams read from a command socket after its wait, at most.
constexpr int kDrainLimit = 64;

// Reads one datagram into buffer: a longer one is cut to its first 16 bytes,
// the rest of a shorter one reads as zero. take(sender, code) decides whether
// it ends the wait; fewer than 8 bytes carry no code.
template <typename Take>
Read ReadReply(int fd, bool dontWait, std::uint8_t (&buffer)[16], Take& take) {
    std::uint8_t got[wire::kHeaderSize];
    sockaddr_in from{};
    const long n = platform::ReceiveFrom(fd, got, sizeof got, dontWait, &from);
    if (n <= 0) {
        return Read::kNothing;
    }
    const std::optional<std::uint32_t> code =
        StoreCommandReply(buffer, got, static_cast<std::size_t>(n));
    return code && take(from, *code) ? Read::kEnds : Read::kOther;
}

// Reads what is already queued on a socket about to be closed: it may be the
// reply of another operation (or a late one of this), lost with the socket.
// The socket is first connected to a peer that never sends (port 0): it then
// takes no new datagram, and the kernel gives what comes meanwhile to another
// socket on the port, whose wait hands it over, rather than to this one.
// Connecting a datagram socket sends nothing.
template <typename Take>
void DrainReplies(int fd, std::uint8_t (&buffer)[16], Take& take) {
    sockaddr_in nobody{};
    MakeAddress("127.0.0.1", 0, &nobody);
    platform::Connect(fd, nobody);
    for (int k = 0; k < kDrainLimit && ReadReply(fd, true, buffer, take) != Read::kNothing; ++k) {
    }
}

// One readiness wait of a reply wait: whether a datagram is there, and how
// many polls of kReplyPollMicros the time it took stands for (at least one).
struct ReplyPass {
    bool ready = false;
    bool ranOut = false;  // not ready, and the wait itself did not fail
    int polls = 1;
};

ReplyPass PollForReply(int fd) {
    const std::uint32_t divisor = seams::TimeDivisor();
    const long asked =
        divisor > 1 ? kReplyPollMicros / static_cast<long>(divisor) : kReplyPollMicros;
    const std::int64_t began = seams::MonotonicMicros();
    const seams::ReplyPollFn poll = seams::ReplyPoll();
    const int r = poll ? poll(fd, asked) : platform::WaitReadable(fd, asked);
    const std::int64_t lasted = seams::MonotonicMicros() - began;
    ReplyPass pass;
    pass.ready = r > 0;
    pass.ranOut = r == 0;
    if (asked > 0 && lasted > asked) {
        pass.polls = static_cast<int>(std::min<std::int64_t>(lasted / asked, 1 << 20));
    }
    return pass;
}

// The reply wait common to modify, reboot and reset. A silent peer costs
// limit + 2 polls of 2 ms; datagrams that do not end it lengthen it by a poll
// each, since the limit is tested only after a pass in which nothing arrived.
// A poll that lasts longer than asked (where the system's timer is coarse: a
// Windows wait lasts a tick of 15.6 ms unless a program asks for less) counts
// as the whole polls its time stands for, so that the wait lasts the time its
// polls stand for, not that times the tick. taken() tells whether another
// thread's wait has taken this one's reply meanwhile.
template <typename Take, typename Taken>
bool RunReplyWait(const ContextState& ctx, int fd, int limit, std::uint8_t (&buffer)[16],
                  Take& take, Taken&& taken) {
    if (ctx.Stopping()) {
        return false;
    }
    const int whole = limit + 2;
    int counter = 0;
    for (;;) {
        if (taken()) {
            return true;
        }
        const ReplyPass pass = PollForReply(fd);
        if (pass.ready) {
            if (ReadReply(fd, false, buffer, take) == Read::kEnds) {
                return true;
            }
            ++counter;
        } else {
            const int polls = std::max(1, std::min(pass.polls, whole - counter));
            if (pass.ranOut) {
                seams::WaitRanOut(polls * kReplyPollMicros);
            }
            counter += polls;
            if (counter >= whole) {
                return false;
            }
        }
        if (ctx.Stopping()) {
            return false;
        }
    }
}

std::atomic<std::int32_t>& BusyFlag(ContextState& ctx, DeviceCommand cmd) {
    return cmd == DeviceCommand::kReboot ? ctx.rebootBusy : ctx.resetBusy;
}

CommandInFlight& InFlight(ContextState& ctx, DeviceCommand cmd) {
    return cmd == DeviceCommand::kReboot ? ctx.rebootInFlight : ctx.resetInFlight;
}

// A reply read on a socket of PORT_UC_MODIFY by the wait of own: handed to the
// operation it belongs to and raised for it. True when it ends own's wait.
bool TakeUnicast(ContextState& ctx, UnicastWait own, const sockaddr_in& from, std::uint32_t code,
                 std::uint8_t (&buffer)[16]) {
    UnicastReplyTake decision;
    {
        std::lock_guard lock(ctx.commandMutex);
        decision = TakeUnicastReply(ctx.rebootInFlight, ctx.resetInFlight, ctx.modifyInFlight, own,
                                    from.sin_addr.s_addr, code);
    }
    if (decision.raise) {
        ctx.Raise(static_cast<std::int32_t>(code), buffer);
        if (decision.of == UnicastWait::kModify) {
            // The modify's own wait ends at its next pass; no attempt follows.
            ctx.modifyAwaitingReply.store(0);
        }
    }
    return decision.endsWait;
}

void RunDeviceCommand(const ContextPtr& ctx, DeviceCommand cmd, const TargetText& target) {
    Socket sock;
    sockaddr_in dest{};
    // A target that is no dotted address (or did not fit its 20 bytes) is sent
    // nothing: the wait finds nothing and the failure event follows.
    if (MakeAddress(target.data(), PORT_DEVICE_CMD, &dest)) {
        OpenUnicastSocket(&sock);
        const wire::HeaderBytes header =
            wire::EncodeHeader(cmd == DeviceCommand::kReboot ? MSG_REBOOT : MSG_RESET);
        SendDeviceCommand(sock.Get(), header, dest);
        SendDeviceCommand(sock.Get(), header, dest);
    }
    AwaitCommandReply(*ctx, sock.Get(), cmd);
    // Closed before the flag clears, so that the next request of this kind
    // never shares the port with this socket; the other kind's flag is not
    // this thread's to clear.
    sock.Close();
    BusyFlag(*ctx, cmd).store(0);
}

void RequestDeviceCommand(const ContextPtr& ctx, DeviceCommand cmd, const char* ip) {
    std::int32_t idle = 0;
    if (!BusyFlag(*ctx, cmd).compare_exchange_strong(idle, 1)) {
        return;
    }
    // Copied here, in the caller's thread: a request of the other kind that
    // comes before this thread has sent cannot change where it sends.
    TargetText target{};
    CopyCallerText(target.data(), target.size(), ip);
    sockaddr_in addr{};
    const bool hasTarget = MakeAddress(target.data(), PORT_DEVICE_CMD, &addr);
    {
        std::lock_guard lock(ctx->commandMutex);
        InFlight(*ctx, cmd) = {true, hasTarget, hasTarget ? addr.sin_addr.s_addr : 0u, false};
    }
    const bool started = StartDetached([ctx, cmd, target] {
        if (cmd == DeviceCommand::kReboot) {
            RunReboot(ctx, target);
        } else {
            RunReset(ctx, target);
        }
    });
    if (!started) {
        {
            std::lock_guard lock(ctx->commandMutex);
            InFlight(*ctx, cmd).running = false;
        }
        BusyFlag(*ctx, cmd).store(0);
    }
}

}  // namespace

void SendModifyRequest(const ContextState& ctx, int fd, ModifyForm form,
                       const base::CardChoice& cards) {
    if (form == ModifyForm::kMulticast) {
        sockaddr_in group{};
        MakeAddress(MC_GROUP, PORT_MC_DEVICE, &group);
        const wire::HeaderBytes header =
            wire::EncodeHeader(MSG_MC_MODIFY, 0, static_cast<std::uint32_t>(wire::kDeviceInfoSize));
        SendOutOfCards(fd, cards, base::CardUse::kMulticast, "multicast modify", [&](int s) {
            const int first = SendAllTo(s, header.data(), static_cast<int>(header.size()), group);
            return first &
                   SendAllTo(s, &ctx.modifyRecord, static_cast<int>(wire::kDeviceInfoSize), group);
        });
        return;
    }
    sockaddr_in dest{};
    if (!MakeAddress(ctx.modifyTargetIp, PORT_UC_MODIFY, &dest)) {
        return;
    }
    std::uint8_t datagram[wire::kUcModifySize];
    wire::EncodeHeader(datagram, MSG_UC_MODIFY, 0,
                       static_cast<std::uint32_t>(wire::kDeviceInfoBriefSize));
    const DeviceInfoBrief brief = wire::MakeBrief(ctx.modifyRecord);
    std::memcpy(datagram + wire::kHeaderSize, &brief, sizeof brief);
    platform::SendTo(fd, datagram, sizeof datagram, dest);
}

bool AwaitModifyReply(ContextState& ctx, int fd, ModifyForm form, int attempt,
                      std::optional<HeldReply>* held) {
    seams::AtReplyWait(seams::ReplyWait::kModify, attempt, seams::WaitPoint::kBegin);
    std::uint8_t buffer[wire::kHeaderSize]{};
    auto take = [&](const sockaddr_in& from, std::uint32_t code) {
        if (form == ModifyForm::kUnicast) {
            return TakeUnicast(ctx, UnicastWait::kModify, from, code, buffer);
        }
        // By multicast anyone may answer, and only this socket hears it.
        if (!IsModifyReply(ModifyRepliers{}, from.sin_addr.s_addr, code)) {
            return false;
        }
        if (held != nullptr) {
            held->emplace();
            (*held)->code = static_cast<std::int32_t>(code);
            std::memcpy((*held)->header, buffer, sizeof buffer);
        } else {
            ctx.Raise(static_cast<std::int32_t>(code), buffer);
        }
        ctx.modifyAwaitingReply.store(0);
        return true;
    };
    const bool replied = RunReplyWait(ctx, fd, kModifyWaitLimit, buffer, take,
                                      [&ctx] { return ctx.modifyAwaitingReply.load() == 0; });
    seams::AtReplyWait(seams::ReplyWait::kModify, attempt, seams::WaitPoint::kEnd);
    return replied;
}

void RunModify(const ContextPtr& ctx, ModifyForm form, bool haveRecord) {
    ContextState& c = *ctx;
    c.modifyAwaitingReply.store(1);
    sockaddr_in dest{};
    // No record, or a unicast target that is no dotted address (also one too
    // long for its 20 bytes): nothing to send, and never by multicast instead.
    const bool sendable = haveRecord && (form == ModifyForm::kMulticast ||
                                         MakeAddress(c.modifyTargetIp, PORT_UC_MODIFY, &dest));
    bool replied = false;
    // The multicast form's socket holds PORT_MC_LOCAL: its reply is raised
    // after the socket is closed, so that a caller who searches as soon as
    // it hears the outcome (to see the change in place) finds the port free.
    std::optional<HeldReply> held;
    Socket sock;
    base::CardChoice cards;
    if (sendable) {
        if (form == ModifyForm::kMulticast) {
            cards = CardsFor(base::CardUse::kMulticast, "multicast modify");
            OpenMulticastSocket(&sock, cards, "multicast modify");
        } else {
            OpenUnicastSocket(&sock);
        }
        for (int attempts = 0; c.modifyAwaitingReply.load() != 0 && attempts < kModifyAttempts;
             ++attempts) {
            SendModifyRequest(c, sock.Get(), form, cards);
            replied = AwaitModifyReply(c, sock.Get(), form, attempts, &held);
        }
        if (form == ModifyForm::kUnicast) {
            std::uint8_t buffer[wire::kHeaderSize]{};
            auto take = [&](const sockaddr_in& from, std::uint32_t code) {
                return TakeUnicast(c, UnicastWait::kModify, from, code, buffer);
            };
            DrainReplies(sock.Get(), buffer, take);
        }
    }
    // The unicast form's reply may have been taken by a reboot's or reset's wait.
    bool failed = !replied;
    if (form == ModifyForm::kUnicast) {
        std::lock_guard lock(c.commandMutex);
        failed = EndModifyWait(c.modifyInFlight);
    }
    sock.Close();
    if (held) {
        c.Raise(held->code, held->header);
    }
    if (failed) {
        c.Raise(EVT_MODIFY_FAILED, nullptr);
    }
    std::memset(c.modifyTargetIp, 0, sizeof c.modifyTargetIp);
    c.modifyBusy.store(0);
}

void SendDeviceCommand(int fd, const wire::HeaderBytes& header, const sockaddr_in& target) {
    SendAllTo(fd, header.data(), static_cast<int>(header.size()), target);
}

void AwaitCommandReply(ContextState& ctx, int fd, DeviceCommand own) {
    const seams::ReplyWait kind =
        own == DeviceCommand::kReboot ? seams::ReplyWait::kReboot : seams::ReplyWait::kReset;
    seams::AtReplyWait(kind, 0, seams::WaitPoint::kBegin);
    std::uint8_t buffer[wire::kHeaderSize]{};
    const UnicastWait wait =
        own == DeviceCommand::kReboot ? UnicastWait::kReboot : UnicastWait::kReset;
    auto take = [&](const sockaddr_in& from, std::uint32_t code) {
        return TakeUnicast(ctx, wait, from, code, buffer);
    };
    RunReplyWait(ctx, fd, kCommandWaitLimit, buffer, take, [] { return false; });
    DrainReplies(fd, buffer, take);
    seams::AtReplyWait(kind, 0, seams::WaitPoint::kEnd);
    bool failed = false;
    {
        std::lock_guard lock(ctx.commandMutex);
        failed = EndCommandWait(InFlight(ctx, own));
    }
    if (failed) {
        ctx.Raise(own == DeviceCommand::kReboot ? EVT_REBOOT_FAILED : EVT_RESET_FAILED, buffer);
    }
}

void RunReboot(const ContextPtr& ctx, const TargetText& commandTargetIp) {
    RunDeviceCommand(ctx, DeviceCommand::kReboot, commandTargetIp);
}

void RunReset(const ContextPtr& ctx, const TargetText& commandTargetIp) {
    RunDeviceCommand(ctx, DeviceCommand::kReset, commandTargetIp);
}

void SendTimeSync(const ContextState& ctx, int fd, const base::CardChoice& cards) {
    sockaddr_in group{};
    MakeAddress(MC_GROUP, PORT_MC_DEVICE, &group);
    const wire::HeaderBytes header = wire::EncodeHeader(MSG_TIME_SYNC, CurrentTimeSeconds());
    const CardSends sends = SendOutOfCards(
        fd, cards, base::CardUse::kMulticast, "time sync",
        [&](int s) { return SendAllTo(s, header.data(), static_cast<int>(header.size()), group); });
    // The cameras behind a card it left by have the time: that is a sent
    // time sync, and the card it could not leave by has its debug line.
    ctx.Raise(sends.sent > 0 ? EVT_TIME_SYNC_SENT : EVT_TIME_SYNC_FAILED, nullptr);
}

void RunTimeSync(const ContextPtr& ctx) {
    const base::CardChoice cards = CardsFor(base::CardUse::kMulticast, "time sync");
    Socket sock;
    OpenMulticastSocket(&sock, cards, "time sync");
    SendTimeSync(*ctx, sock.Get(), cards);
}

void RequestModify(const ContextPtr& ctx, const DeviceInfo* record, const char* ip) {
    std::int32_t idle = 0;
    if (!ctx->modifyBusy.compare_exchange_strong(idle, 1)) {
        return;
    }
    // The record is copied now, so the caller may reuse its buffer at once.
    if (record != nullptr) {
        std::memcpy(&ctx->modifyRecord, record, sizeof ctx->modifyRecord);
    } else {
        std::memset(&ctx->modifyRecord, 0, sizeof ctx->modifyRecord);
    }
    const ModifyForm form =
        (ip == nullptr || ip[0] == '\0') ? ModifyForm::kMulticast : ModifyForm::kUnicast;
    // A text too long for the buffer leaves it empty; RunModify then sends
    // nothing rather than taking the empty text for the multicast form.
    CopyCallerText(ctx->modifyTargetIp, form == ModifyForm::kUnicast ? ip : "");
    const bool haveRecord = record != nullptr;
    // A unicast reply comes from the camera, at its old address or at the one
    // the record gives it; any other sender could fake it. The waits of a
    // reboot or reset running meanwhile may read it: they hand it over.
    ModifyInFlight inFlight;
    if (form == ModifyForm::kUnicast) {
        in_addr target{};
        in_addr moved{};
        inFlight.running = true;
        inFlight.repliers.form = form;
        inFlight.repliers.hasTarget = SlotAddress(wire::SlotText(ctx->modifyTargetIp), &target);
        inFlight.repliers.hasMoved =
            haveRecord && SlotAddress(wire::SlotText(ctx->modifyRecord.NetIpAddr), &moved);
        inFlight.repliers.target = target.s_addr;
        inFlight.repliers.moved = moved.s_addr;
    }
    {
        std::lock_guard lock(ctx->commandMutex);
        ctx->modifyInFlight = inFlight;
    }
    if (!StartDetached([ctx, form, haveRecord] { RunModify(ctx, form, haveRecord); })) {
        {
            std::lock_guard lock(ctx->commandMutex);
            ctx->modifyInFlight.running = false;
        }
        ctx->modifyBusy.store(0);
    }
}

void RequestReboot(const ContextPtr& ctx, const char* ip) {
    RequestDeviceCommand(ctx, DeviceCommand::kReboot, ip);
}

void RequestReset(const ContextPtr& ctx, const char* ip) {
    RequestDeviceCommand(ctx, DeviceCommand::kReset, ip);
}

void RequestTimeSync(const ContextPtr& ctx) {
    StartDetached([ctx] { RunTimeSync(ctx); });
}

}  // namespace qdx
