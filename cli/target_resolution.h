// The cameras a command is aimed at, from what the user typed: addresses or
// serial numbers (or every camera a search finds), one target per address,
// and the refusal of an address several cameras hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "camera_search.h"

namespace qdx::cli {

struct Target {
    std::string ip;
    // The camera the search heard at ip, when exactly one did: a reply from
    // the address proves this camera. Empty when none or several answered
    // there (then the outcome belongs to the address alone).
    std::string serial;
    std::string mac;
    // Every camera the search heard at ip, when more than one did (a request
    // the user forced to a shared address).
    std::vector<SearchResult::Reply> holders;
    // The operands that name this camera, as typed (empty with --all).
    std::vector<std::string> named;
};

struct TargetRules {
    // Search even when every operand is an address: the search tells each
    // address's serial number and whether other cameras hold it too.
    bool searchAlways = false;
    // Send to an address several cameras of the search hold. Without it such
    // a target refuses the whole command before anything is sent.
    bool force = false;
};

// Resolves operands (dotted addresses or serial numbers) or, with all, every
// camera a search finds (in the order of the search). A search runs only when
// needed (or always, by the rules). Operands that come to one address are one
// target, said on stderr: one camera gets one request. On an unknown serial,
// an empty search, a search that could not run or (unless forced) an address
// several cameras hold, says so through Fail and gives nullopt with *exit set.
std::optional<std::vector<Target>> ResolveTargets(const char* command,
                                                  const std::vector<std::string>& operands,
                                                  bool all, bool json, int* exit,
                                                  const TargetRules& rules = {});

// Refuses, through Fail with kExitUsage, a command aimed at any of ips when
// several cameras of the search hold it (naming them), unless force. Nothing
// when no address is shared.
std::optional<int> RefuseSharedAddresses(const char* command, bool json, const SearchResult& found,
                                         const std::vector<std::string>& ips, bool force);

}  // namespace qdx::cli
