// A simulated fleet of cameras that speaks the camera side of the protocol,
// in-process. Tests of the library, the command line and the program start one,
// talk to it over the network, and then look at what every camera received and
// what it now holds.
//
// Threads: a fleet runs a few event-loop threads of its own. Every member
// function may be called from any thread at any time; what it returns is a copy.
// Nothing here opens a socket outside the process's network namespace on its
// own: the caller (a test main or qdxsim) checks the namespace first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qdxnet_wire.h"

namespace qdx::sim {

// Misbehaviour of one camera. Every field's default is a well-behaved camera;
// a fleet applies a change at once (SetFaults), also in the middle of an
// exchange.
struct Faults {
    // Answers nothing at all (UDP requests are ignored; TCP connections are
    // accepted and read but never answered). What arrives is still recorded.
    bool silent = false;
    // Request codes it ignores (e.g. {MSG_REBOOT}); 176 silences the upgrade
    // connection as `silent` does.
    std::set<std::uint32_t> silentTo;
    // Every reply, UDP or TCP, waits delayMs plus a random 0..jitterMs.
    int delayMs = 0;
    int jitterMs = 0;
    // Extra copies of every UDP reply, sent right behind it.
    int duplicates = 0;
    // Held back this much more, on top of delayMs: a reply that comes after the
    // asker stopped waiting (more than 1 s for a modify, 34 ms for a reboot).
    int lateMs = 0;
    // Replies begin with "dvmt" instead of "tmvd" (UDP and TCP).
    bool wrongMagic = false;
    // Datagram sizes of the replies; 0 is the proper size (420, 144, 16).
    // A smaller size cuts the datagram, a larger one pads it with 0xA5 bytes.
    int searchReplySize = 0;   // MSG_MC_SEARCH_REPLY
    int bcReplySize = 0;       // MSG_BC_SEARCH_REPLY
    int commandReplySize = 0;  // modify, reboot and reset replies
    // Non-zero: every reply (UDP and TCP) carries this code instead.
    std::uint32_t replyCode = 0;
    // This many datagrams of random bytes (1 to 600 bytes) go to the asker
    // before every UDP reply.
    int garbage = 0;
    // Non-empty: UDP replies leave from this local address (port chosen by the
    // system) instead of the camera's own.
    std::string replyFrom;
    // The upgrade port is closed: connects are refused.
    bool refuseTcp = false;
    // Upgrade connects never complete: the camera keeps its listener's queue
    // full with a connection of its own that it never accepts, so the kernel
    // drops every SYN and the asker waits for its retries (as for a camera
    // behind a firewall that drops them). Cleared, the next retry gets in.
    bool dropSyn = false;
    // Answers a modify (multicast or unicast) as taken but keeps its record
    // and its address: a camera whose settings store refused the write. Only
    // a search afterwards tells.
    bool keepsRecord = false;
    // Upgrade connections are accepted but never read, so the asker's window
    // fills.
    bool stopReadingTcp = false;
    // >= 0: the camera closes the upgrade connection once it has read this many
    // package bytes behind the 16-byte header (0: right after the header).
    long closeAfterBytes = -1;
    // > 0: every reply header on TCP is written this many bytes at a time, with
    // splitPauseMs between the writes, each write its own segment.
    int splitHeaderBytes = 0;
    int splitPauseMs = 5;
    // Status of MSG_UPGRADE_RESULT for a package that checks out. A package
    // that fails the check always gets kStatusBadPackage.
    std::int32_t upgradeStatus = UPG_STATUS_OK;
    // Sends the flash steps but never MSG_UPGRADE_RESULT; the connection stays
    // open until the asker closes it.
    bool noResult = false;
    // MSG_FLASH_PROGRESS values sent after a complete package, flashStepMs
    // apart, then the result.
    std::vector<std::int32_t> flashSteps{10, 60, 100};
    // Silent this long after a complete package before its first flash step
    // (a camera that writes its flash without a word).
    int flashSilenceMs = 0;
    int flashStepMs = 1;
    // After a reboot, a reset or an upgrade result the camera is silent this
    // long (UDP ignored, upgrade port closed), then comes back.
    int restartMs = 0;
    // > 0: after a successful upgrade result the camera goes on this long
    // with its old firmware (answering searches with its old version), and
    // only then restarts (restartMs) into the new one. 0: it takes the new
    // version and restarts at the result.
    int restartDelayMs = 0;
};

// Result status for a package whose length or CRC-32 does not check out.
inline constexpr std::int32_t kStatusBadPackage = 5;

// One camera: the record it reports and starts from (its factory record), the
// address it binds, and its faults.
struct CameraSetup {
    DeviceInfo info{};
    std::string ip;
    Faults faults;
};

struct CameraSetupOptions {
    // Cameras share serial numbers in groups of this size (1: all unique,
    // 2: cameras 0 and 1 share one, 2 and 3 the next, ...).
    int sameSerialGroup = 1;
    // Number in the first camera's name; the others count on.
    std::uint32_t firstNumber = 1;
    // Empty: derived from each camera's address (a.b.c.1, 255.255.255.0, the
    // gateway as first DNS server, 198.18.0.2 as second).
    std::string gateway;
    std::string mask;
    std::string dns1;
    std::string dns2;
};

// n cameras from firstIp on (firstIp, firstIp + 1, ...; addresses ending in .0
// or .255 are skipped). Serial numbers and MACs (02:58:3A:xx:xx:xx) derive from
// the address, so fleets in different processes never collide; names are GBK
// "摄像机" plus a number; web port 80.
std::vector<CameraSetup> MakeCameraSetups(std::size_t n, const std::string& firstIp = "127.0.1.1",
                                          const CameraSetupOptions& options = {});

// How a received piece reached a camera.
enum class Via {
    kUdp,         // one datagram, whole
    kTcpHeader,   // the first 16 bytes of an upgrade connection
    kTcpPackage,  // the package bytes that followed (as many as were read)
};

struct Receipt {
    Via via = Via::kUdp;
    std::uint16_t localPort = 0;  // the camera's port it came in on
    std::string fromIp;
    std::uint16_t fromPort = 0;
    std::string toIp;  // destination: 230.1.1.1, 255.255.255.255 or the camera's address
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point at;
};

struct CameraStats {
    std::uint64_t replies = 0;  // reply datagrams and TCP reply headers sent (copies too)
    std::uint64_t reboots = 0;
    std::uint64_t resets = 0;
    std::uint64_t modifies = 0;  // modifies applied
    std::uint64_t upgrades = 0;  // complete packages received
    std::uint64_t connections = 0;
    // The most upgrade transfers that were open to this camera at once (from
    // an upgrade header until its result is written or the connection closes):
    // above 1, the camera was being sent a second package while it still took
    // the first.
    std::uint64_t mostTransfersAtOnce = 0;
    // Datagrams received, and those dealt with to the end: while they differ,
    // the camera has recorded a datagram but not yet done what it asks.
    std::uint64_t datagrams = 0;
    std::uint64_t handled = 0;
};

struct FleetOptions {
    // Event-loop threads; cameras are spread over them.
    int threads = 2;
    // Also listen for MSG_BC_SEARCH on port 60011. Only where the asker lives in
    // another namespace: its broadcast socket binds 60011 without reuse.
    bool broadcast = false;
    // Seed of the random delays and garbage (0: from the clock).
    std::uint32_t seed = 1;
    // Every camera keeps the last package it received (Package) and records
    // the package bytes among what it received. Off, a camera checks each
    // package as it streams in and forgets the bytes: for transfers of many
    // large packages, which would otherwise be held in memory several times.
    bool keepPackages = true;
};

class Fleet {
  public:
    // Binds every socket before it returns: the fleet is ready at once. Throws
    // std::runtime_error when a socket cannot be bound.
    explicit Fleet(std::vector<CameraSetup> setups, FleetOptions options = {});
    // Stops the loops and closes every socket.
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    std::size_t size() const;

    // The camera's current record, as it would report it now.
    DeviceInfo Record(std::size_t i) const;
    // The address its unicast sockets are bound to now.
    std::string BoundIp(std::size_t i) const;
    // Everything it received, in order.
    std::vector<Receipt> Received(std::size_t i) const;
    void ClearReceived();

    Faults GetFaults(std::size_t i) const;
    void SetFaults(std::size_t i, const Faults& faults);
    void SetAllFaults(const Faults& faults);

    // Bytes of the last complete firmware transfer (empty when none, or when
    // the fleet keeps no packages).
    std::vector<std::uint8_t> Package(std::size_t i) const;
    // param of the last MSG_TIME_SYNC.
    std::optional<std::int32_t> LastTimeSync(std::size_t i) const;
    // True while the camera is restarting.
    bool Restarting(std::size_t i) const;

    CameraStats Stats(std::size_t i) const;
    std::uint64_t RepliesSent(std::size_t i) const { return Stats(i).replies; }
    std::uint64_t TotalRepliesSent() const;

    // Upgrade transfers under way over the whole fleet (from a connection's
    // upgrade header until its result is written or it closes), and the most
    // there ever were at once.
    std::size_t TransfersOpen() const;
    std::size_t MostTransfersOpen() const;

    // Index of the first camera that reports this serial number, if any.
    std::optional<std::size_t> FindBySerial(const std::string& serial) const;

    // Calls condition until it holds or the timeout passes, waking whenever a
    // camera receives or sends something; true when it held.
    bool WaitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qdx::sim
