// What the watch makes of one search: the cameras it heard against those it
// knew, and what changed between the two. No sockets and no files here, so a
// test can feed it any sequence of searches.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qdx::cli::watch {

// One camera as a search heard it (its first reply), texts as UTF-8.
struct Sighting {
    std::string serial, ip, mac, name, hardware, software, card;
};

// Who answered at an address: one entry per (address, serial, MAC).
struct Answer {
    std::string ip, serial, mac;
};

// One search that ran (a search that could not run is no round: nobody is
// missed by it).
struct SearchRound {
    std::vector<Sighting> cameras;  // each serial once
    std::vector<Answer> answers;
};

// What the inventory knows of a camera.
struct CameraState {
    Sighting last;
    std::int64_t firstSeen = 0;
    std::int64_t lastSeen = 0;
    int missed = 0;  // searches in a row that did not hear it
    bool gone = false;
};

// A conflict the searches show: several cameras at one address
// (kSharedAddress, key the address, members their serials), or one serial
// number heard from several MACs (kSerialMacs, key the serial, members the MACs).
inline constexpr const char* kSharedAddress = "shared_address";
inline constexpr const char* kSerialMacs = "serial_macs";
struct ConflictState {
    std::string kind, key;
    std::vector<std::string> members;  // sorted
    std::int64_t begun = 0;
    int missed = 0;
};

// Everything the detector keeps between searches; by serial, and by
// "kind key" for conflicts.
struct WatchState {
    std::map<std::string, CameraState> cameras;
    std::map<std::string, ConflictState> conflicts;
};

// The kinds of change, as the JSON lines name them.
inline constexpr const char* kAppeared = "appeared";
inline constexpr const char* kVanished = "vanished";
inline constexpr const char* kBack = "back";
inline constexpr const char* kChanged = "changed";
inline constexpr const char* kConflictBegun = "conflict_begun";
inline constexpr const char* kConflictEnded = "conflict_ended";

struct Change {
    std::string kind;
    std::int64_t at = 0;
    std::string serial;                // every camera change
    Sighting camera;                   // appeared, back: the camera as heard
    std::int64_t lastSeen = 0;         // vanished: when it was heard last
    std::string field, from, to;       // changed: "ip", "name", ...; old and new text
    std::string conflict, key;         // conflicts: kind and key
    std::vector<std::string> members;  // conflicts
};

// Takes one search into state and gives what changed, in a stable order:
// cameras by serial (appeared, back, changed field by field, vanished), then
// conflicts begun and ended. A camera or a conflict is gone once vanishAfter
// searches in a row (at least 1) have not shown it.
// touched, when given, gets the serial of every camera whose state changed
// beyond its last sighting's time (what an inventory must write again).
std::vector<Change> DetectChanges(WatchState& state, const SearchRound& round, std::int64_t now,
                                  int vanishAfter, std::vector<std::string>* touched = nullptr);

// The change as one JSON line (no line break): what stdout and the history
// hold. "at" as ISO time, then the kind's own members.
std::string ChangeLine(const Change& change);

}  // namespace qdx::cli::watch
