#include "core/upgrade_targets.h"

#include "core/camera_address.h"

#include <cstdint>

namespace qdx::core {
namespace {

// One key per address: the 32-bit value of a valid IPv4 text, else the text.
std::string AddressKey(const std::string& ip) {
    if (const std::optional<std::uint32_t> value = ParseDotted(ip)) {
        return "v4:" + std::to_string(*value);
    }
    return "text:" + ip;
}

}  // namespace

std::vector<SharedAddress> FindSharedAddresses(const std::vector<std::string>& ips) {
    std::vector<std::string> keys;
    keys.reserve(ips.size());
    for (const std::string& ip : ips) {
        keys.push_back(AddressKey(ip));
    }
    std::vector<SharedAddress> groups;
    std::vector<bool> taken(ips.size(), false);
    for (std::size_t i = 0; i < ips.size(); ++i) {
        if (taken[i]) {
            continue;
        }
        SharedAddress g{ips[i], {i}};
        for (std::size_t j = i + 1; j < ips.size(); ++j) {
            if (!taken[j] && keys[j] == keys[i]) {
                taken[j] = true;
                g.members.push_back(j);
            }
        }
        if (g.members.size() > 1) {
            groups.push_back(std::move(g));
        }
    }
    return groups;
}

ComeBack JudgeComeBack(const ComeBackFacts& f) {
    if (!f.heard) {
        return ComeBack::kNotBack;
    }
    if (f.expect) {
        if (f.after == *f.expect) {
            return ComeBack::kUpgraded;
        }
        return f.before && f.after == *f.before ? ComeBack::kSameVersion : ComeBack::kOtherVersion;
    }
    if (!f.before) {
        return ComeBack::kUnknownBefore;
    }
    return f.after == *f.before ? ComeBack::kSameVersion : ComeBack::kUpgraded;
}

const char* ComeBackText(ComeBack verdict) {
    switch (verdict) {
        case ComeBack::kUpgraded:
            return "upgraded";
        case ComeBack::kSameVersion:
            return "came back with the same version";
        case ComeBack::kOtherVersion:
            return "came back with another version than expected";
        case ComeBack::kUnknownBefore:
            return "came back; its version before is not known";
        case ComeBack::kNotBack:
            return "did not come back";
    }
    return "";
}

const char* ComeBackWord(ComeBack verdict) {
    switch (verdict) {
        case ComeBack::kUpgraded:
            return "upgraded";
        case ComeBack::kSameVersion:
            return "same_version";
        case ComeBack::kOtherVersion:
            return "other_version";
        case ComeBack::kUnknownBefore:
            return "back_version_unknown";
        case ComeBack::kNotBack:
            return "not_back";
    }
    return "";
}

}  // namespace qdx::core
