// The choice among the cards: plain logic over a listing, alike on every
// system.
#include "base/net_cards.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qdx::base {

std::string NetCard::AddressText() const {
    // Network order: the first byte in memory is the first part.
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = reinterpret_cast<const unsigned char*>(&address)[i];
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

std::string CardChoice::Names() const {
    std::string text;
    for (const NetCard& c : cards) {
        text += (text.empty() ? "" : ", ") + c.name + " (" + c.AddressText() + ")";
    }
    return text;
}

std::vector<std::string> ParseCardNames(const char* text) {
    std::vector<std::string> names;
    if (text == nullptr) {
        return names;
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
            item.remove_prefix(1);
        }
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
            item.remove_suffix(1);
        }
        if (!item.empty()) {
            names.emplace_back(item);
        }
    }
    return names;
}

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& n) {
    for (const std::string& x : names) {
        if (x == n) {
            return true;
        }
    }
    return false;
}

// Whether the choice has already taken or passed over a card of this name.
bool Listed(const CardChoice& choice, const std::string& n) {
    for (const NetCard& c : choice.cards) {
        if (c.name == n) {
            return true;
        }
    }
    for (const auto& s : choice.skipped) {
        if (s.first == n) {
            return true;
        }
    }
    return false;
}

const char* CannotText(CardUse use) {
    return use == CardUse::kMulticast ? "cannot multicast" : "cannot broadcast";
}

// Why a card named by the limit is passed over; null when it is used.
const char* WhyNotNamed(CardUse use, const NetCard& c) {
    const bool able = use == CardUse::kMulticast ? c.multicast : c.broadcast;
    if (!c.up) {
        return "down";
    }
    return !able && !c.loopback ? CannotText(use) : nullptr;
}

// Why a card is passed over without a limit; null when it is used.
const char* WhyNotByDefault(CardUse use, const NetCard& c) {
    const bool able = use == CardUse::kMulticast ? c.multicast : c.broadcast;
    if (!c.up) {
        return "down";
    }
    if (!c.running) {
        return "no carrier";
    }
    return able ? nullptr : CannotText(use);
}

}  // namespace

CardChoice ChooseCards(CardUse use, const std::vector<NetCard>& all, const char* limit) {
    CardChoice choice;
    const std::vector<std::string> names = ParseCardNames(limit);
    choice.limited = !names.empty();
    for (const NetCard& c : all) {
        if (Listed(choice, c.name)) {
            continue;  // a second address of a card already taken or passed over
        }
        if (choice.limited ? !Contains(names, c.name) : c.loopback) {
            continue;
        }
        const char* why = choice.limited ? WhyNotNamed(use, c) : WhyNotByDefault(use, c);
        if (why != nullptr) {
            choice.skipped.emplace_back(c.name, why);
        } else {
            choice.cards.push_back(c);
        }
    }
    for (const std::string& n : names) {
        bool found = false;
        for (const NetCard& c : choice.cards) {
            found = found || c.name == n;
        }
        if (!found) {
            choice.missing.push_back(n);
        }
    }
    return choice;
}

CardChoice CurrentCards(CardUse use) {
    return ChooseCards(use, ListIpv4Addresses(), std::getenv(kCardLimitVariable));
}

const NetCard* CardHolding(const std::vector<NetCard>& all, std::uint32_t address) {
    const NetCard* best = nullptr;
    for (const NetCard& c : all) {
        if (!c.Holds(address)) {
            continue;
        }
        if (best == nullptr || (c.up && !best->up) ||
            (c.up == best->up && c.PrefixLength() > best->PrefixLength())) {
            best = &c;
        }
    }
    return best;
}

}  // namespace qdx::base
