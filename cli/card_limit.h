// The network cards a run of qdxctl may send out of (--interface, or the
// variable the library reads), and the refusal of a limit it cannot keep.
#pragma once

#include <optional>
#include <string>

#include "base/net_cards.h"

namespace qdx::cli {

// Where the card limit came from: main calls this when it took --interface
// from the command line (and put it in the variable the library reads).
void CardLimitGivenByOption();
// "--interface" or the variable's name, as messages name the limit.
std::string CardLimitSource();

// Refuses, through Fail with kExitUsage, a card limit that names a card that
// is not here or cannot be used (down, or unable to multicast or broadcast):
// the library would send by the system's route instead, out of cards the user
// left out. Names the cards there are. Nothing when the limit is usable or
// there is none.
std::optional<int> RefuseUnusableCardLimit(const char* command, bool json, base::CardUse use);

}  // namespace qdx::cli
