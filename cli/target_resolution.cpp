#include "target_resolution.h"

#include <cstdio>

#include "core/camera_address.h"
#include "failures.h"
#include "messages.h"
#include "terminal_text.h"
#include "wire/device_info.h"

namespace qdx::cli {

namespace {

std::string Quoted(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : i + 1 == names.size() ? Tr(Msg::kListAnd) : ", ";
        text += "'" + ForTerminal(names[i]) + "'";
    }
    return text;
}

// One target per address: whatever names it, a request to the address is
// what reaches the camera, and a second one would only reach it again.
void AddTarget(const SearchResult& found, const std::string& ip, const std::string& named,
               std::vector<Target>* out) {
    for (Target& t : *out) {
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
    out->push_back(std::move(t));
}

// The search a resolution needs; false (said, and in JSON too) when it did
// not run.
bool SearchFor(const char* command, bool json, SearchResult* found) {
    *found = SearchCameras(command, false);
    if (found->ran) {
        return true;
    }
    // SearchCameras has said why on stderr.
    JsonFailure(
        command, json,
        found->portHolder.empty()
            ? Say(Msg::kSearchDidNotRun)
            : Say(Msg::kPortHeldNothingSent, {std::to_string(PORT_MC_LOCAL), found->portHolder}));
    return false;
}

// The target an operand names: an address as such, a serial number by the
// camera of the search. False (said through Fail) for an unknown serial.
bool AddOperand(const char* command, bool json, const SearchResult& found, const std::string& o,
                std::vector<Target>* out, int* exit) {
    if (const std::optional<std::string> ip = core::CanonicalDotted(o)) {
        // Sent as the canonical text: the only one every list accepts.
        AddTarget(found, *ip, o, out);
        return true;
    }
    for (const FoundCamera& c : found.cameras) {
        if (SerialOf(c.record) == o) {
            AddTarget(found, SlotUtf8(c.record.NetIpAddr), o, out);
            return true;
        }
    }
    JsonObject line;
    line.Text("command", command).Text("serial", o);
    Said why = NoCameraWithSerial(o);
    if (!found.portHolder.empty()) {
        why = why + Say(Msg::kPortWasHeld,
                        {std::to_string(PORT_MC_LOCAL), ForTerminal(found.portHolder)});
    }
    *exit = Fail(command, json, line, why, kExitFailed);
    return false;
}

}  // namespace

std::optional<std::vector<Target>> ResolveTargets(const char* command,
                                                  const std::vector<std::string>& operands,
                                                  bool all, bool json, int* exit,
                                                  const TargetRules& rules) {
    bool needSearch = all || rules.searchAlways;
    for (const std::string& o : operands) {
        needSearch = needSearch || !IsDottedAddress(o);
    }
    SearchResult found;
    if (needSearch && !SearchFor(command, json, &found)) {
        *exit = kExitFailed;
        return std::nullopt;
    }
    std::vector<Target> out;
    if (all) {
        if (found.cameras.empty()) {
            JsonObject line;
            line.Text("command", command);
            *exit = Fail(command, json, line, Say(Msg::kNoCameraAnswered), kExitFailed);
            return std::nullopt;
        }
        for (const FoundCamera& c : found.cameras) {
            AddTarget(found, SlotUtf8(c.record.NetIpAddr), "", &out);
        }
    }
    for (const std::string& o : operands) {
        if (!AddOperand(command, json, found, o, &out, exit)) {
            return std::nullopt;
        }
    }
    std::vector<std::string> ips;
    for (const Target& t : out) {
        ips.push_back(t.ip);
        if (t.named.size() > 1) {
            std::fprintf(stderr, "qdxctl %s: %s\n", command,
                         Tr(t.holders.empty() ? Msg::kOneCamera : Msg::kOneAddress,
                            {Quoted(t.named), ForTerminal(t.ip)})
                             .c_str());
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
        const Said why = before ? Said("") : SharedAddressRefusal(found, ips[i]);
        if (!why.en.empty()) {
            JsonObject line;
            line.Text("command", command).Text("ip", ips[i]);
            exit = Fail(command, json, line, why, kExitUsage);
        }
    }
    return exit;
}

}  // namespace qdx::cli
