// The configuration commands' routines (modify, reboot, reset, time sync),
// reachable by the tests that drive them one step at a time.
#pragma once

#include "platform.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "context.h"
#include "net.h"
#include "reply_rules.h"
#include "seams.h"
#include "wire/msg_header.h"

namespace qdx {

// A dotted IPv4 text as the callers hand it over: 20 bytes with its NUL.
using TargetText = std::array<char, 20>;

// Reply waits pass in 2 ms steps; a silent camera costs limit + 2 of them.
inline constexpr int kModifyWaitLimit = 500;
inline constexpr int kCommandWaitLimit = 15;
inline constexpr int kModifyAttempts = 3;
inline constexpr long kReplyPollMicros = 2000;

// One modify request from the record in ctx. The unicast form goes to
// modifyTargetIp, which the caller has checked to be a dotted address. The
// multicast form goes out of every card of cards (header, then record, card
// after card), or by the system's route when they are not used one by one.
void SendModifyRequest(const ContextState& ctx, int fd, ModifyForm form,
                       const base::CardChoice& cards = {});

// Waits for a modify reply (226 or 468, whichever form was sent). The unicast
// form takes it only from the target or from the record's new address; the
// multicast form from anyone. Raises the reply's event and clears
// modifyAwaitingReply when one is read; true then, and also when a reboot's or
// reset's wait has taken the reply for it meanwhile. The unicast form hands a
// reboot or reset reply it reads to that operation. With held, the multicast
// form's reply is kept there instead of raised, for the caller to raise once
// its socket (on PORT_MC_LOCAL) is closed.
struct HeldReply {
    std::int32_t code = 0;
    std::uint8_t header[wire::kHeaderSize]{};
};
bool AwaitModifyReply(ContextState& ctx, int fd, ModifyForm form, int attempt,
                      std::optional<HeldReply>* held = nullptr);

// The 16 header bytes to target:PORT_DEVICE_CMD. The result is not looked at.
void SendDeviceCommand(int fd, const wire::HeaderBytes& header, const sockaddr_in& target);

// The reply wait of a reboot or reset (own): takes 466 from the running
// reboot's target, 470 from the running reset's target and 226 or 468 from the
// running unicast modify's camera, whichever thread's socket they reach,
// raising each once. Only own's reply ends the wait. Then raises own's failure
// event unless own's reply was raised (by any thread).
// The thread body clears own's busy flag, and only that one.
void AwaitCommandReply(ContextState& ctx, int fd, DeviceCommand own);

// The time datagram to MC_GROUP:PORT_MC_DEVICE out of every card of cards (or
// by the route), then 472 when it left by at least one, else 484; a card it
// could not leave by is said in a debug line.
void SendTimeSync(const ContextState& ctx, int fd, const base::CardChoice& cards = {});

// The thread bodies. A modify without a record, or in the unicast form with a
// target that is no dotted address, sends nothing and ends with 482.
void RunModify(const ContextPtr& ctx, ModifyForm form, bool haveRecord);
void RunReboot(const ContextPtr& ctx, const TargetText& commandTargetIp);
void RunReset(const ContextPtr& ctx, const TargetText& commandTargetIp);
void RunTimeSync(const ContextPtr& ctx);

}  // namespace qdx
