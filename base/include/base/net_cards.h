// The computer's network cards as the system lists them now: which ones a
// search goes out of, and which card's subnet holds an address. One listing
// for the library (where the requests leave) and for the programs (what they
// tell the user), so both always agree.
//
// Cards are listed afresh at every call: a USB adapter plugged in between two
// searches counts for the second. The listing itself is the system's
// (net_cards_posix.cpp, net_cards_win.cpp); the choice among the cards is
// plain logic (net_cards.cpp).
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qdx::base {

// A host-order address (as core::ParseDotted gives it) in network order, as
// the cards and the sockets hold it.
constexpr std::uint32_t NetworkOrder(std::uint32_t hostOrder) {
    if constexpr (std::endian::native == std::endian::little) {
        return (hostOrder >> 24) | ((hostOrder >> 8) & 0xFF00u) | ((hostOrder << 8) & 0xFF0000u) |
               (hostOrder << 24);
    } else {
        return hostOrder;
    }
}

// One IPv4 address of one card. Addresses and masks in network byte order.
struct NetCard {
    std::string name;
    unsigned index = 0;  // the system's interface index
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    bool up = false;
    bool running = false;  // carrier: something is plugged in
    bool loopback = false;
    bool multicast = false;
    bool broadcast = false;

    bool Holds(std::uint32_t other) const {
        return mask != 0 && (other & mask) == (address & mask);
    }
    // The address as a dotted quad ("198.18.0.1").
    std::string AddressText() const;
    int PrefixLength() const { return std::popcount(mask); }
};

// Every IPv4 address of every card, in the system's order; an address of its
// own entry each (a card with two addresses is listed twice). Empty when the
// system gives no listing.
std::vector<NetCard> ListIpv4Addresses();

// The names of a card list such as QDXNET_INTERFACES: comma-separated, blanks
// around a name ignored, empty items skipped.
std::vector<std::string> ParseCardNames(const char* text);

enum class CardUse {
    kMulticast,  // the multicast search, the multicast modify, the time sync
    kBroadcast,  // the broadcast search
};

// The environment variable that limits the cards, read at every operation.
inline constexpr const char* kCardLimitVariable = "QDXNET_INTERFACES";

struct CardChoice {
    // One entry per card, with the card's first IPv4 address: the address the
    // requests leave from.
    std::vector<NetCard> cards;
    // The cards that were passed over, and why ("down", "no carrier", ...),
    // for the diagnostics.
    std::vector<std::pair<std::string, std::string>> skipped;
    // QDXNET_INTERFACES named cards.
    bool limited = false;
    // Names of the limit that are no usable card here.
    std::vector<std::string> missing;

    // Whether each card is used on its own (the group joined on each, the
    // requests sent out of each). One usable card and no limit, or none but
    // loopback: the requests follow the system's default route, as on a
    // computer with a single card.
    bool PerCard() const { return limited ? !cards.empty() : cards.size() > 1; }

    // "eth0 (198.18.0.1), eth1 (198.19.0.1)".
    std::string Names() const;
};

// Chooses the cards out of a listing. Without a limit: every card that is up,
// has carrier, is no loopback and can multicast (or broadcast). With a limit:
// the named cards that are up and can (loopback counts as able, for tests on
// one machine), whether or not they have carrier.
CardChoice ChooseCards(CardUse use, const std::vector<NetCard>& all, const char* limit);

// The cards an operation of this kind uses now, under the limit of the
// environment.
CardChoice CurrentCards(CardUse use);

// The local card whose subnet holds the address (network order), preferring a
// card that is up, then the longest prefix; null when none does.
const NetCard* CardHolding(const std::vector<NetCard>& all, std::uint32_t address);

}  // namespace qdx::base
