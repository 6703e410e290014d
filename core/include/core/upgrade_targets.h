// What both programs decide about the cameras of an upgrade before and after
// it: targets that share one address (refused before anything is sent: one
// camera would get the package twice, the other nothing), and what a camera's
// software version says once it is back after its restart.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qdx::core {

// Targets whose addresses are one address: the indices into the list given,
// first to last; the groups in the order of their first member.
struct SharedAddress {
    std::string ip;  // the first member's text
    std::vector<std::size_t> members;
};
// Addresses are compared as IPv4 addresses where they are valid ones, else as
// texts.
std::vector<SharedAddress> FindSharedAddresses(const std::vector<std::string>& ips);

// The verdict on a camera that reported success, once it has had its time to
// come back.
enum class ComeBack {
    kUpgraded,       // back, with the version expected (or, none given, another one than before)
    kSameVersion,    // back, with the version it had
    kOtherVersion,   // back, with neither its old version nor the one expected
    kUnknownBefore,  // back, but its version before was not known and none was expected
    kNotBack,        // not heard by any search in the time given
};

struct ComeBackFacts {
    bool heard = false;
    std::optional<std::string> before;  // the version before the upgrade, when known
    std::string after;                  // the version it reports now (when heard)
    std::optional<std::string> expect;  // the version it should have now, when given
};

ComeBack JudgeComeBack(const ComeBackFacts& facts);
// "upgraded", "came back with the same version", "did not come back", ...
const char* ComeBackText(ComeBack verdict);
// The same as a JSON-friendly word: "upgraded", "same_version", ...
const char* ComeBackWord(ComeBack verdict);

}  // namespace qdx::core
