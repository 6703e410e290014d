// One search of the local network as qdxctl runs it, for every command that
// needs the cameras' records: the library's search, listened to as long as it
// runs, each camera once by serial number as the desktop program lists it.
#pragma once

#include "messages.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/net_cards.h"
#include "core/device_marks.h"

#include "qdxnet.h"
#include "terminal_text.h"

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
    // Every reply with a valid address, once per (address, serial number,
    // MAC) as UTF-8: who answered at each address.
    struct Reply {
        std::string ip, serial, mac;
    };
    std::vector<Reply> answeredAt;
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
//
// When another program holds the port the replies come to, every reply would
// go to it: the search is not started, stderr says who holds the port, and
// the result has ran false and portHolder set.
SearchResult SearchCameras(const char* command, bool broadcast, bool showProgress = true);

// Whether two texts name one address, by value (198.18.1.010 is 198.18.1.10);
// texts that are not addresses only when they are the same.
bool SameAddress(const std::string& a, const std::string& b);

// The cameras that answered the search at ip: one entry per serial number and
// MAC (UTF-8), in the order of their serial numbers.
std::vector<SearchResult::Reply> HoldersOf(const SearchResult& found, const std::string& ip);

// Why a request to ip is refused when more than one camera of the search
// answered there: a request to the address reaches one of them, and its reply
// tells nothing but the address. Names them; empty when at most one answered.
Said SharedAddressRefusal(const SearchResult& found, const std::string& ip);

// The holders as a line names them: serial numbers, with the MAC where one
// serial number answered from more than one.
std::string HolderNames(const std::vector<SearchResult::Reply>& holders);

// Says on stderr ("qdxctl COMMAND: ..."), after a request to ip failed, that
// ip is in none of this computer's subnets, with what to do; nothing when a
// card's subnet holds it. True when it said so.
bool SayIfOutsideSubnets(const char* command, const std::string& ip);

// A dotted IPv4 address as the address parser reads it (four decimal parts;
// a leading zero is decimal): core::CanonicalDotted gives the text to send.
bool IsDottedAddress(const std::string& text);

template <typename Record>
std::string SerialOf(const Record& r) {
    return SlotUtf8(r.strSerialNo);
}

// The marks of the cameras of a search, by index into found.cameras.
std::vector<core::RowMarks> MarksOf(const SearchResult& found);

}  // namespace qdx::cli
