// What this computer's network does to a search, learned from the system
// itself (the card listing, /proc and /proc/sys, a firewall's rule listing when
// one can be read), and what to do about each finding. qdxctl doctor prints
// the findings; qdxctl search and Orvelle use the port and drop readings to
// say why a search heard nothing or lost replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/net_cards.h"
#include "base/net_settings.h"
#include "base/port_use.h"

namespace qdx::core {

// ---- Readings ----------------------------------------------------------------

// The UDP socket table and its owners (base/port_use.h), the routes and the
// kernel's settings (base/net_settings.h) are the system layer's readings.

// ---- The facts a diagnosis stands on ----------------------------------------

struct PortFact {
    std::uint16_t port = 0;
    bool held = false;
    std::vector<base::SocketOwner> owners;  // empty when the system does not tell
};

struct NetFacts {
    // How the user limited the cards, as the findings name it: the variable,
    // or qdxctl's --interface (which sets the variable for the process).
    std::string cardLimitSource = base::kCardLimitVariable;
    base::CardChoice multicastCards;
    base::CardChoice broadcastCards;
    std::vector<base::NetCard> addresses;  // every IPv4 address, for the subnets
    std::vector<base::RouteRow> routes;
    std::vector<PortFact> ports;  // 60006, 60011, 60022
    // Effective rp_filter of each chosen card: the larger of "all" and the card's.
    std::vector<std::pair<std::string, int>> rpFilter;
    std::optional<std::uint64_t> rmemMax;
    bool mayForceBuffer = false;  // the process may raise its buffer past rmem_max
    // A firewall's rules as its tool lists them, when one could be read, and
    // which tool ("nft", "iptables").
    std::string firewallTool;
    std::string firewallRules;
};

// Reads everything from the running system.
NetFacts GatherNetFacts();

// ---- Findings -----------------------------------------------------------------

struct Finding {
    enum class Level { kOk, kNote, kProblem };
    Level level = Level::kOk;
    std::string text;  // what was found
    std::string todo;  // what to do; empty for a finding that needs nothing
};

std::vector<Finding> Diagnose(const NetFacts& facts);

// One line per finding: "ok      ...", "note    ...", "PROBLEM ...", with
// " -> what to do" after it.
std::string FindingLine(const Finding& f);

// The receive buffer a search asks for, and what one reply costs in it, are
// wire/search_burst.h's: what the system grants decides how many replies of a
// burst a search holds.

// The local card whose subnet holds the camera's address text, or empty when
// none does (or the text is no address).
std::string CardOfAddress(const std::vector<base::NetCard>& addresses, const std::string& ip);

// The mark of a camera whose address lies in none of this computer's subnets.
inline constexpr const char* kNotInSubnets = "not in this computer's subnets";

}  // namespace qdx::core
