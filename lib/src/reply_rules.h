// What each receiver of the library makes of the bytes a camera sent: the
// search workers, the reply waits of the commands and the receiver of an
// upgrade connection. Plain functions on plain data, no sockets: the workers
// call them on what they read, and the fuzz targets call exactly the same.
#pragma once

#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "wire/msg_header.h"

namespace qdx {

// ---- Search replies ----

// One datagram as a search read it: buffer is the search's receive buffer (the
// size of its largest datagram, cleared before the read) and received what the
// read reported, the datagram's real length (negative for a failed read). True
// when it is a reply with the given code; the record behind its header is then
// copied into payload (buffer.size() - 16 bytes), which is otherwise left as it
// was. A longer datagram is dropped whole; a shorter one is taken, what it did
// not fill reading as zero.
bool TakeSearchReply(std::uint32_t code, std::span<const std::uint8_t> buffer,
                     std::int64_t received, std::span<std::uint8_t> payload);

// ---- Command replies (modify, reboot, reset) ----

enum class ModifyForm { kMulticast, kUnicast };
enum class DeviceCommand { kReboot, kReset };

// Puts the n bytes (1 to 16) of a reply datagram, as read into 16 bytes, into a
// wait's buffer, zeros behind a shorter one. Gives the reply's code when the
// eight bytes that hold it came, nothing otherwise.
std::optional<std::uint32_t> StoreCommandReply(std::uint8_t (&buffer)[wire::kHeaderSize],
                                               const std::uint8_t* got, std::size_t n);

// Who may answer a modify: anyone in the multicast form; in the unicast form
// only the camera, at the address it was sent to or at the one its new record
// gives it (addresses in network order).
struct ModifyRepliers {
    ModifyForm form = ModifyForm::kMulticast;
    bool hasTarget = false;
    in_addr_t target = 0;
    bool hasMoved = false;
    in_addr_t moved = 0;
};

// True when a reply with code from sender ends a modify's wait (226 or 468,
// whichever form was sent).
bool IsModifyReply(const ModifyRepliers& repliers, in_addr_t sender, std::uint32_t code);

// Reboot, reset and the unicast modify all read their replies on a socket
// bound to PORT_UC_MODIFY with reuse, so a reply can reach any of the three
// sockets while they run together. Whichever wait reads it hands it to the
// operation it belongs to; each operation's state is kept under one lock.

// The running reboot or reset.
struct CommandInFlight {
    bool running = false;
    bool hasTarget = false;
    std::uint32_t targetAddr = 0;  // network order
    bool outcomeRaised = false;    // its reply or its failure event was raised
};

// The running unicast modify.
struct ModifyInFlight {
    bool running = false;
    ModifyRepliers repliers;
    bool outcomeRaised = false;  // its reply or its failure event was raised
};

enum class UnicastWait { kModify, kReboot, kReset };

struct UnicastReplyTake {
    bool raise = false;     // raise the reply's event, for the operation `of`
    bool endsWait = false;  // the reading wait has its own reply
    UnicastWait of = UnicastWait::kModify;
};

// The wait of `own` reads a reply with code from sender: a 466 is taken for the
// running reboot and a 470 for the running reset, each only from its target; a
// 226 or 468 for the running unicast modify, only from its repliers. Each only
// once (that operation's outcome is then marked raised); only own's reply ends
// the wait. Any other datagram is nothing.
UnicastReplyTake TakeUnicastReply(CommandInFlight& reboot, CommandInFlight& reset,
                                  ModifyInFlight& modify, UnicastWait own, in_addr_t sender,
                                  std::uint32_t code);

// The end of an operation's waits: true when its failure event is to be raised
// (no reply of its own was raised, by any thread); it is no longer running
// after it.
bool EndCommandWait(CommandInFlight& own);
bool EndModifyWait(ModifyInFlight& own);

// ---- Replies on an upgrade connection ----

// A reply header that may arrive in pieces: each read goes to Next(), at most
// Room() bytes, and Add counts it. A header is examined only once all 16 bytes
// are there.
class ReplyHeaderReader {
  public:
    std::uint8_t* Next() { return bytes_ + have_; }
    std::size_t Room() const { return wire::kHeaderSize - have_; }
    // Counts n more bytes (at most Room()); true when they complete a header,
    // which Header() gives until the next Add begins another.
    bool Add(std::size_t n);
    wire::MsgHeader Header() const { return wire::DecodeHeader(bytes_); }

  private:
    std::uint8_t bytes_[wire::kHeaderSize]{};
    std::size_t have_ = 0;
};

enum class UpgradeReplyAction {
    kIgnore,         // another code: nothing
    kFlashProgress,  // report (param, 0) and go on
    kResult,         // report (value, code) and leave
    kEnd,            // not "tmvd": leave without a report
};

struct UpgradeReplyStep {
    UpgradeReplyAction action = UpgradeReplyAction::kIgnore;
    std::int32_t value = 0;
    std::int32_t code = 0;
};

// What the receiver does with one complete reply header: the magic first, then
// 179 (the result: 101 with status 13, else -1 with the status) or 180 (the
// camera's flash progress, passed on unchanged).
UpgradeReplyStep DecideUpgradeReply(const wire::MsgHeader& reply);

}  // namespace qdx
