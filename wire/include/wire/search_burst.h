// The room a search makes for a burst of replies: what the library asks the
// system for before the first request, and what qdxctl doctor reckons a burst
// holds under the system's cap. One home, so the two never disagree.
#pragma once

#include <cstdint>

namespace qdx::wire {

// The receive buffer a search asks for: room for a burst of ten thousand
// cameras answering ten requests each.
inline constexpr std::uint64_t kSearchReceiveBufferBytes = 64ull * 1024 * 1024;
// About what one search reply costs in a receive buffer (the record and the
// kernel's own bookkeeping for the datagram).
inline constexpr std::uint64_t kReplyBufferCost = 1280;

}  // namespace qdx::wire
