#include "watch/changes.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/journal.h"

namespace qdx::cli::watch {
namespace {

struct Field {
    const char* name;
    std::string Sighting::*text;
};
// The texts whose change the history keeps, in the order a change lists them.
constexpr Field kFields[] = {
    {"ip", &Sighting::ip},
    {"mac", &Sighting::mac},
    {"name", &Sighting::name},
    {"hardware", &Sighting::hardware},
    {"software", &Sighting::software},
    {"card", &Sighting::card},
};

Change CameraChange(const char* kind, std::int64_t now, const std::string& serial) {
    Change c;
    c.kind = kind;
    c.at = now;
    c.serial = serial;
    return c;
}

// The camera's part of the search, appended to out. True when its state
// changed beyond the time it was heard.
bool CameraChanges(CameraState& known, const Sighting* heard, std::int64_t now, int vanishAfter,
                   std::vector<Change>* out) {
    if (heard == nullptr) {
        if (known.gone) {
            return false;  // counted no further: nothing to write each search
        }
        ++known.missed;
        if (!known.gone && known.missed >= vanishAfter) {
            known.gone = true;
            Change c = CameraChange(kVanished, now, known.last.serial);
            c.lastSeen = known.lastSeen;
            out->push_back(std::move(c));
        }
        return true;
    }
    const std::size_t before = out->size();
    const bool wasMissed = known.missed > 0 || known.gone;
    if (known.gone) {
        Change c = CameraChange(kBack, now, heard->serial);
        c.camera = *heard;
        out->push_back(std::move(c));
    }
    bool differs = false;
    for (const Field& f : kFields) {
        if (known.last.*f.text != heard->*f.text) {
            differs = true;
            Change c = CameraChange(kChanged, now, heard->serial);
            c.field = f.name;
            c.from = known.last.*f.text;
            c.to = heard->*f.text;
            out->push_back(std::move(c));
        }
    }
    if (differs) {
        known.last = *heard;  // copied only when it changed: most searches change nothing
    }
    known.lastSeen = now;
    known.missed = 0;
    known.gone = false;
    return wasMissed || out->size() != before;
}

// Groups of answers with one key and several distinct members, sorted: a
// sort and a scan rather than a map of sets, as a site of 10 000 cameras
// answers 10 000 times at each search and nearly none of them conflict.
template <typename Key, typename Member>
void AddGroups(const char* kind, std::vector<const Answer*> answers, Key key, Member member,
               std::map<std::string, ConflictState>* out) {
    std::sort(answers.begin(), answers.end(), [&](const Answer* a, const Answer* b) {
        return std::tie(a->*key, a->*member) < std::tie(b->*key, b->*member);
    });
    for (std::size_t i = 0; i < answers.size();) {
        std::size_t j = i + 1;
        std::vector<std::string> members{answers[i]->*member};
        for (; j < answers.size() && answers[j]->*key == answers[i]->*key; ++j) {
            if (answers[j]->*member != members.back()) {
                members.push_back(answers[j]->*member);
            }
        }
        if (members.size() > 1) {
            const std::string& k = answers[i]->*key;
            (*out)[std::string(kind) + " " + k] = ConflictState{kind, k, std::move(members), 0, 0};
        }
        i = j;
    }
}

// The conflicts the search shows, by "kind key".
std::map<std::string, ConflictState> ConflictsOf(const SearchRound& round) {
    std::vector<const Answer*> answers;
    answers.reserve(round.answers.size());
    for (const Answer& a : round.answers) {
        answers.push_back(&a);
    }
    std::map<std::string, ConflictState> out;
    AddGroups(kSharedAddress, answers, &Answer::ip, &Answer::serial, &out);
    AddGroups(kSerialMacs, std::move(answers), &Answer::serial, &Answer::mac, &out);
    return out;
}

Change ConflictChange(const char* kind, std::int64_t now, const ConflictState& c) {
    Change out;
    out.kind = kind;
    out.at = now;
    out.conflict = c.kind;
    out.key = c.key;
    out.members = c.members;
    return out;
}

void ConflictChanges(WatchState& state, const SearchRound& round, std::int64_t now, int vanishAfter,
                     std::vector<Change>* out) {
    std::map<std::string, ConflictState> seen = ConflictsOf(round);
    for (auto it = state.conflicts.begin(); it != state.conflicts.end();) {
        auto heard = seen.find(it->first);
        if (heard != seen.end()) {
            // Who takes part may change while it lasts; it is still the one conflict.
            it->second.members = heard->second.members;
            it->second.missed = 0;
            seen.erase(heard);
            ++it;
        } else if (++it->second.missed >= vanishAfter) {
            out->push_back(ConflictChange(kConflictEnded, now, it->second));
            it = state.conflicts.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [id, c] : seen) {
        c.begun = now;
        out->push_back(ConflictChange(kConflictBegun, now, c));
        state.conflicts.emplace(id, std::move(c));
    }
}

}  // namespace

std::vector<Change> DetectChanges(WatchState& state, const SearchRound& round, std::int64_t now,
                                  int vanishAfter, std::vector<std::string>* touched) {
    vanishAfter = std::max(vanishAfter, 1);
    std::unordered_map<std::string_view, const Sighting*> heard;
    heard.reserve(round.cameras.size());
    for (const Sighting& s : round.cameras) {
        heard.emplace(s.serial, &s);
    }
    std::vector<Change> out;
    for (auto& [serial, known] : state.cameras) {
        auto h = heard.find(serial);
        if (CameraChanges(known, h == heard.end() ? nullptr : h->second, now, vanishAfter, &out) &&
            touched != nullptr) {
            touched->push_back(serial);
        }
        if (h != heard.end()) {
            heard.erase(h);
        }
    }
    // Those left are new, in the order the search heard them; sorted below.
    for (const Sighting& s : round.cameras) {
        if (heard.erase(s.serial) == 0) {
            continue;  // known, or (a round with a serial twice) taken already
        }
        const std::string& serial = s.serial;
        CameraState& fresh = state.cameras[serial];
        fresh.last = s;
        fresh.firstSeen = fresh.lastSeen = now;
        Change c = CameraChange(kAppeared, now, serial);
        c.camera = s;
        out.push_back(std::move(c));
        if (touched != nullptr) {
            touched->push_back(serial);
        }
    }
    // Appeared cameras among the others, by serial, as the history reads best.
    std::stable_sort(out.begin(), out.end(),
                     [](const Change& a, const Change& b) { return a.serial < b.serial; });
    ConflictChanges(state, round, now, vanishAfter, &out);
    return out;
}

namespace {

nlohmann::ordered_json CameraJson(const Sighting& s) {
    return {{"ip", s.ip},
            {"mac", s.mac},
            {"name", s.name},
            {"hardware", s.hardware},
            {"software", s.software},
            {"card", s.card}};
}

}  // namespace

std::string ChangeLine(const Change& c) {
    nlohmann::ordered_json j;
    j["event"] = c.kind;
    j["at"] = core::IsoTime(static_cast<std::time_t>(c.at));
    if (c.kind == kConflictBegun || c.kind == kConflictEnded) {
        j["conflict"] = c.conflict;
        j["key"] = c.key;
        j["members"] = c.members;
    } else {
        j["serial"] = c.serial;
        if (c.kind == kChanged) {
            j["field"] = c.field;
            j["old"] = c.from;
            j["new"] = c.to;
        } else if (c.kind == kVanished) {
            j["last_seen"] = core::IsoTime(static_cast<std::time_t>(c.lastSeen));
        } else {
            j.update(CameraJson(c.camera));
        }
    }
    // Camera texts are outside input: a byte that is no UTF-8 becomes U+FFFD
    // rather than ending the watch.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qdx::cli::watch
