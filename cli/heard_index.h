// The cameras one search heard, indexed by serial number and by address: the
// first heard of each and how many were, so that matching many targets
// against a large search takes one pass over each, not one over the search
// per target.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "upgrade_campaign.h"

namespace qdx::cli {

class HeardIndex {
  public:
    // heard must outlive the index and stay unchanged.
    explicit HeardIndex(const std::vector<HeardCamera>& heard) : heard_(heard) {
        bySerial_.reserve(heard.size());
        byIp_.reserve(heard.size());
        for (std::size_t i = 0; i < heard.size(); ++i) {
            Add(bySerial_, heard[i].serial, i);
            Add(byIp_, heard[i].ip, i);
        }
    }

    struct Hits {
        const HeardCamera* first = nullptr;  // in the order heard; null: none
        std::size_t count = 0;
    };
    // The cameras whose text is exactly serial (ip).
    Hits BySerial(const std::string& serial) const { return Find(bySerial_, serial); }
    Hits ByIp(const std::string& ip) const { return Find(byIp_, ip); }

  private:
    struct Entry {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    using Map = std::unordered_map<std::string, Entry>;

    static void Add(Map& map, const std::string& key, std::size_t i) {
        auto [it, added] = map.try_emplace(key, Entry{i, 0});
        ++it->second.count;
    }
    Hits Find(const Map& map, const std::string& key) const {
        const auto it = map.find(key);
        if (it == map.end()) {
            return {};
        }
        return Hits{&heard_[it->second.first], it->second.count};
    }

    const std::vector<HeardCamera>& heard_;
    Map bySerial_;
    Map byIp_;
};

}  // namespace qdx::cli
