#include "card_limit.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "failures.h"
#include "messages.h"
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
    Said why("");
    for (const std::string& name : choice.missing) {
        Said state = Say(Msg::kNoCardHere);
        for (const auto& [skipped, reason] : choice.skipped) {
            if (skipped == name) {
                const std::string r = reason;
                state = r == "down"         ? Say(Msg::kCardDown)
                        : r == "no carrier" ? Say(Msg::kCardNoCarrier)
                                            : Said(r);
            }
        }
        why = why + (why.en.empty() ? "" : "; ") +
              Say(Msg::kLimitNames, {CardLimitSource(), ForTerminal(name), state});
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
    why = why + (cards.empty() ? Say(Msg::kNoCardHasAddress) : Say(Msg::kCardsHere, {cards}));
    JsonObject line;
    line.Text("command", command);
    return Fail(command, json, line, why, kExitUsage);
}

}  // namespace qdx::cli
