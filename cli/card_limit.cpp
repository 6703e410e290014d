#include "card_limit.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "failures.h"
#include "terminal_text.h"

namespace qdx::cli {

namespace {

bool g_cardLimitByOption = false;

}  // namespace

void CardLimitGivenByOption() {
    g_cardLimitByOption = true;
}

std::string CardLimitSource() {
    return g_cardLimitByOption ? "--interface" : base::kCardLimitVariable;
}

std::optional<int> RefuseUnusableCardLimit(const char* command, bool json, base::CardUse use) {
    const std::vector<base::NetCard> all = base::ListIpv4Addresses();
    const base::CardChoice choice =
        base::ChooseCards(use, all, std::getenv(base::kCardLimitVariable));
    if (choice.missing.empty()) {
        return std::nullopt;
    }
    std::string why;
    for (const std::string& name : choice.missing) {
        std::string state = "no card here";
        for (const auto& [skipped, reason] : choice.skipped) {
            if (skipped == name) {
                state = reason;
            }
        }
        why += (why.empty() ? "" : "; ") + CardLimitSource() + " names " + ForTerminal(name) +
               ", which is " + state;
    }
    std::vector<std::string> seen;
    std::string cards;
    for (const base::NetCard& c : all) {
        if (std::find(seen.begin(), seen.end(), c.name) != seen.end()) {
            continue;
        }
        seen.push_back(c.name);
        cards += (cards.empty() ? "" : ", ") + ForTerminal(c.name) + " (" + c.AddressText() +
                 (c.up ? "" : ", down") + ")";
    }
    why += cards.empty() ? "; no card here has an IPv4 address" : "; the cards here are " + cards;
    why += ": nothing was sent";
    JsonObject line;
    line.Text("command", command);
    return Fail(command, json, line, why, kExitUsage);
}

}  // namespace qdx::cli
