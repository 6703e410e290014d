#include "fleet_cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "base/system.h"
#include "command_outcome.h"
#include "core/camera_address.h"
#include "core/gbk_codec.h"
#include "core/net_doctor.h"
#include "wire/device_info.h"

namespace qdx::cli {

using Clock = std::chrono::steady_clock;

std::string NoCameraWithSerial(const std::string& serial) {
    return "no camera with serial number '" + ForTerminal(serial) + "' answered";
}

std::string LibraryRefused(std::int32_t rc) {
    return "the library refused the request (code " + std::to_string(rc) + ")";
}

std::string NotAnAddress(const std::string& text) {
    return "not an IPv4 address: '" + ForTerminal(text) + "'";
}

int Fail(const char* command, bool json, JsonObject line, const std::string& message, int exit) {
    std::fprintf(stderr, "qdxctl %s: %s\n", command, message.c_str());
    if (json) {
        line.Bool("ok", false).Text("error", message);
        std::printf("%s\n", line.Str().c_str());
        std::fflush(stdout);
    }
    return exit;
}

int RefuseUsage(const CommandSpec& spec, const Args& args, const std::string& why) {
    if (args.Has("--json")) {
        JsonObject line;
        line.Text("command", spec.name).Bool("ok", false).Text("error", why);
        std::printf("%s\n", line.Str().c_str());
        std::fflush(stdout);
    }
    return RefuseUsage(spec, why);
}

std::vector<core::RowMarks> MarksOf(const SearchResult& found) {
    core::ConflictIndex index;
    std::vector<std::string> ips, serials, macs;
    for (const FoundCamera& c : found.cameras) {
        ips.push_back(c.brief ? SlotUtf8(c.briefRecord.NetIpAddr) : SlotUtf8(c.record.NetIpAddr));
        serials.push_back(c.brief ? SerialOf(c.briefRecord) : SerialOf(c.record));
        macs.push_back(c.brief ? SlotUtf8(c.briefRecord.NetMacAddr)
                               : SlotUtf8(c.record.NetMacAddr));
        index.AddRow(ips.back(), serials.back());
    }
    for (const auto& [serial, mac] : found.heard) {
        index.Heard(serial, mac);
    }
    std::vector<core::RowMarks> out;
    for (std::size_t i = 0; i < ips.size(); ++i) {
        out.push_back(index.MarksOf(ips[i], serials[i], macs[i]));
    }
    return out;
}

namespace {

std::string Quoted(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        text += "'" + ForTerminal(names[i]) + "'";
    }
    return text;
}

// A failure already said on stderr, in its JSON form too.
void JsonFailure(const char* command, bool json, const std::string& message) {
    if (json) {
        JsonObject line;
        line.Text("command", command).Bool("ok", false).Text("error", message);
        std::printf("%s\n", line.Str().c_str());
        std::fflush(stdout);
    }
}

bool g_cardLimitByOption = false;

}  // namespace

std::optional<std::vector<Target>> ResolveTargets(const char* command,
                                                  const std::vector<std::string>& operands,
                                                  bool all, bool json, int* exit,
                                                  const TargetRules& rules) {
    bool needSearch = all || rules.searchAlways;
    for (const std::string& o : operands) {
        needSearch = needSearch || !IsDottedAddress(o);
    }
    std::vector<Target> out;
    SearchResult found;
    if (needSearch) {
        found = SearchCameras(command, false);
        if (!found.ran) {
            // SearchCameras has said why on stderr.
            JsonFailure(command, json,
                        found.portHolder.empty()
                            ? "the search did not run"
                            : "UDP port " + std::to_string(PORT_MC_LOCAL) + " is held by " +
                                  found.portHolder + ": nothing was sent");
            *exit = kExitFailed;
            return std::nullopt;
        }
    }
    // One target per address: whatever names it, a request to the address is
    // what reaches the camera, and a second one would only reach it again.
    auto add = [&](const std::string& ip, const std::string& named) {
        for (Target& t : out) {
            if (SameAddress(t.ip, ip)) {
                if (!named.empty()) {
                    t.named.push_back(named);
                }
                return;
            }
        }
        Target t;
        t.ip = ip;
        if (!named.empty()) {
            t.named.push_back(named);
        }
        const std::vector<SearchResult::Reply> holders = HoldersOf(found, ip);
        if (holders.size() == 1) {
            t.serial = holders.front().serial;
            t.mac = holders.front().mac;
        } else if (holders.size() > 1) {
            t.holders = holders;
        }
        out.push_back(std::move(t));
    };
    if (all) {
        if (found.cameras.empty()) {
            JsonObject line;
            line.Text("command", command);
            *exit = Fail(command, json, line, "no camera answered", kExitFailed);
            return std::nullopt;
        }
        for (const FoundCamera& c : found.cameras) {
            add(SlotUtf8(c.record.NetIpAddr), "");
        }
    }
    for (const std::string& o : operands) {
        if (const std::optional<std::string> ip = core::CanonicalDotted(o)) {
            // Sent as the canonical text: the only one every list accepts.
            add(*ip, o);
            continue;
        }
        const FoundCamera* hit = nullptr;
        for (const FoundCamera& c : found.cameras) {
            if (SerialOf(c.record) == o) {
                hit = &c;
                break;
            }
        }
        if (hit == nullptr) {
            JsonObject line;
            line.Text("command", command).Text("serial", o);
            std::string why = NoCameraWithSerial(o);
            if (!found.portHolder.empty()) {
                why += " (UDP port " + std::to_string(PORT_MC_LOCAL) + " was held by " +
                       ForTerminal(found.portHolder) + " during the search)";
            }
            *exit = Fail(command, json, line, why, kExitFailed);
            return std::nullopt;
        }
        add(SlotUtf8(hit->record.NetIpAddr), o);
    }
    std::vector<std::string> ips;
    for (const Target& t : out) {
        ips.push_back(t.ip);
        if (t.named.size() > 1) {
            std::fprintf(stderr, "qdxctl %s: %s are one %s (%s): it gets one request\n", command,
                         Quoted(t.named).c_str(), t.holders.empty() ? "camera" : "address",
                         ForTerminal(t.ip).c_str());
        }
    }
    if (auto refused = RefuseSharedAddresses(command, json, found, ips, rules.force)) {
        *exit = *refused;
        return std::nullopt;
    }
    return out;
}

std::optional<int> RefuseSharedAddresses(const char* command, bool json, const SearchResult& found,
                                         const std::vector<std::string>& ips, bool force) {
    if (force) {
        return std::nullopt;
    }
    std::optional<int> exit;
    for (std::size_t i = 0; i < ips.size(); ++i) {
        bool before = false;
        for (std::size_t k = 0; k < i; ++k) {
            before = before || SameAddress(ips[k], ips[i]);
        }
        const std::string why = before ? std::string() : SharedAddressRefusal(found, ips[i]);
        if (!why.empty()) {
            JsonObject line;
            line.Text("command", command).Text("ip", ips[i]);
            exit = Fail(command, json, line, why, kExitUsage);
        }
    }
    return exit;
}

void CardLimitGivenByOption() {
    g_cardLimitByOption = true;
}

std::string CardLimitSource() {
    return g_cardLimitByOption ? "--interface" : base::kCardLimitVariable;
}

std::optional<int> RefuseUnusableCardLimit(const char* command, bool json, base::CardUse use) {
    const std::vector<base::NetCard> all = base::ListIpv4Addresses();
    const base::CardChoice choice =
        base::ChooseCards(use, all, std::getenv(base::kCardLimitVariable));
    if (choice.missing.empty()) {
        return std::nullopt;
    }
    std::string why;
    for (const std::string& name : choice.missing) {
        std::string state = "no card here";
        for (const auto& [skipped, reason] : choice.skipped) {
            if (skipped == name) {
                state = reason;
            }
        }
        why += (why.empty() ? "" : "; ") + CardLimitSource() + " names " + ForTerminal(name) +
               ", which is " + state;
    }
    std::vector<std::string> seen;
    std::string cards;
    for (const base::NetCard& c : all) {
        if (std::find(seen.begin(), seen.end(), c.name) != seen.end()) {
            continue;
        }
        seen.push_back(c.name);
        cards += (cards.empty() ? "" : ", ") + ForTerminal(c.name) + " (" + c.AddressText() +
                 (c.up ? "" : ", down") + ")";
    }
    why += cards.empty() ? "; no card here has an IPv4 address" : "; the cards here are " + cards;
    why += ": nothing was sent";
    JsonObject line;
    line.Text("command", command);
    return Fail(command, json, line, why, kExitUsage);
}

std::optional<Event> RequestAndWait(Session& session, const std::function<std::int32_t()>& request,
                                    std::initializer_list<std::int32_t> codes,
                                    std::chrono::milliseconds firstWait,
                                    std::chrono::milliseconds bound, std::int32_t* rc) {
    const Clock::time_point end = Clock::now() + bound;
    for (int attempt = 0; attempt < 2; ++attempt) {
        *rc = request();
        if (*rc != QDX_OK) {
            return std::nullopt;
        }
        const Clock::time_point until =
            attempt == 0 ? std::min(end, Clock::now() + firstWait) : end;
        if (std::optional<Event> e = session.Events().WaitForCode(codes, until)) {
            // The worker clears its flag right after it raised the outcome.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return e;
        }
    }
    return std::nullopt;
}

bool StdinIsTerminal() {
    return base::IsTerminal(stdin);
}

bool ConfirmOnTerminal(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace qdx::cli
