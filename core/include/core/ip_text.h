// The program's rules for IPv4 address texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "qdxnet.h"

namespace qdx::core {

// The validator every IP text of the program goes through. Its rules are
// exactly these (and so are their consequences: the number of segments is not
// tested, so "1.2" and "1.2.3.4.5" pass; a trailing dot passes; "0001" passes):
// an empty text is valid; segments are separated by '.'; a segment may not start
// with '.'; every character is a digit; a value above 255 fails; a 3-character
// segment below 100 or a 2-character one below 10 fails (a leading zero).
bool IsValidIpText(const char* text);

// Whether a camera that answered a search is listed, by Orvelle and qdxctl
// alike: its address text (the slot's text, without its NUL) passes
// IsValidIpText and is not empty. An empty text names no camera to aim at.
bool IsListedCameraAddress(std::string_view ip);

// Orders two records by their address, numerically: the text goes through
// inet_addr and then to host order, so a text that inet_addr refuses counts as
// 255.255.255.255 and sorts last. -1, 0 or 1.
int CompareByIp(const DeviceInfo& a, const DeviceInfo& b);
// The number CompareByIp orders an address text by: a list of thousands sorts
// on it without a record per row.
std::uint32_t AddressOrder(std::string_view addressText);

}  // namespace qdx::core
