// One search of the local network as qdxctl runs it, for every command that
// needs the cameras' records: the library's search, listened to as long as it
// runs, each camera once by serial number as the desktop program lists it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/net_cards.h"

#include "qdxnet.h"

namespace qdx::cli {

struct FoundCamera {
    bool brief = false;
    DeviceInfo record{};            // a multicast reply: the full record
    DeviceInfoBrief briefRecord{};  // a broadcast reply: the short one
};

struct SearchResult {
    // False when the library did not start or refused the search (said on
    // stderr, prefixed with the command's name).
    bool ran = false;
    // The first reply of each serial number whose address text Orvelle would
    // list too (core::IsListedCameraAddress), in the order they came.
    std::vector<FoundCamera> cameras;
    // (serial number, MAC address) of every reply with a valid address, as
    // UTF-8, in the order they came: a serial heard from a second MAC is
    // marked on its camera.
    std::vector<std::pair<std::string, std::string>> heard;
    std::size_t replies = 0;
    std::size_t ignored = 0;  // replies whose address text is not listed
    // What the system said while the search ran (/proc through core): the
    // cards it went out of, another program holding its port, and the
    // replies the kernel dropped for its socket.
    base::CardChoice cards;
    std::vector<base::NetCard> addresses;  // every IPv4 address: the subnets
    std::string portHolder;                // empty: the port was the search's
    std::uint64_t dropped = 0;
};

// Searches once, by multicast or broadcast, showing progress on a terminal.
// When it returns, the library's search has ended by itself (on a network
// that fell quiet) and has been told to stop in any case.
SearchResult SearchCameras(const char* command, bool broadcast, bool showProgress = true);

}  // namespace qdx::cli
