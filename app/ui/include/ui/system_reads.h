// What Orvelle's windows read of the system itself: the network cards, the
// kernel's table of UDP sockets, the file system, the environment. One function each, so that
// every such read of the windows is in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/net_cards.h"

namespace qdx::ui::system {

// The cards a multicast search goes out of, as the library lists them for it
// (the card limit in the environment applied).
base::CardChoice SearchCards();
// Every IPv4 address of this computer, with its card and mask.
std::vector<base::NetCard> LocalAddresses();
// Replies the kernel dropped for this process's own socket on the search's
// port; nothing when the process holds no socket there.
std::optional<std::uint64_t> SearchPortDrops();
// The program that holds the search's port, when it is not this one.
std::string SearchPortHolder();
// The local card whose subnet holds ip; empty when none.
std::string CardOfAddress(std::string_view ip);
// Whether the path names something that exists.
bool PathExists(const std::string& path);
// The browser the environment names ($BROWSER); null when it names none.
const char* BrowserVariable();
// Hands the address to the system's opener (on Windows, the user's default
// browser); false when it could not.
bool OpenInDefaultBrowser(const std::string& address);

}  // namespace qdx::ui::system
