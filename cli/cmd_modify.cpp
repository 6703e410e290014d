// qdxctl modify IP|SERIAL ...: changes one camera's network settings, or its
// MAC address and serial number, with the rules of the desktop program's
// parameter dialog, and confirms the change by a search.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "camera_search.h"
#include "core/camera_address.h"
#include "core/event_messages.h"
#include "core/gbk_codec.h"
#include "core/param_rules.h"
#include "core/strict_rules.h"
#include "core_texts.h"
#include "failures.h"
#include "journal_cli.h"
#include "library_events.h"
#include "request_outcome.h"
#include "target_resolution.h"
#include "terminal_text.h"
#include "wire/device_info.h"

namespace qdx::cli {
namespace {

const CommandSyntax kSyntax{
    "modify",
    "IP|SERIAL",
    Msg::kHelpModify,
    {
        {"--ip", "A", Msg::kOptNewIp},
        {"--gateway", "G", Msg::kOptNewGateway},
        {"--mask", "M", Msg::kOptNewMask},
        {"--dns1", "D", Msg::kOptNewDns1},
        {"--dns2", "D", Msg::kOptNewDns2},
        {"--mac", "MAC", Msg::kOptNewMac},
        {"--serial", "NEW", Msg::kOptNewSerial},
        {"--force", nullptr, Msg::kOptForceModify},
        {"--yes", nullptr, Msg::kOptYesOne},
        {"--json", nullptr, Msg::kOptJsonOne},
    },
    1,
    1,
};

constexpr const char* kNetworkOptions[] = {"--ip", "--gateway", "--mask", "--dns1", "--dns2"};

// Three attempts of about one second each; the bound only guards against a hang.
constexpr auto kOutcomeBound = std::chrono::seconds(10);

// The dialog's fields as it opens on the record, with the options typed over.
core::ParamEdit EditOf(const DeviceInfo& r, const Args& args, bool macForm) {
    core::ParamEdit e;
    e.macMode = macForm;
    // The options' addresses as the camera will be sent them (they were
    // checked to be addresses before).
    const auto typed = [&](const char* option, const std::string& record) {
        const std::optional<std::string> value = args.Value(option);
        return value ? core::CanonicalDotted(*value).value_or(*value) : record;
    };
    e.ip = typed("--ip", SlotUtf8(r.NetIpAddr));
    // A new address without a gateway keeps the camera's where the rule
    // allows it there, else takes the one the rule requires (as assign does).
    e.gateway = args.Has("--gateway") ? typed("--gateway", SlotUtf8(r.NetGateway))
                : args.Has("--ip") && !macForm
                    ? core::GatewayForAddress(e.ip, SlotUtf8(r.NetGateway))
                    : SlotUtf8(r.NetGateway);
    e.mask = typed("--mask", SlotUtf8(r.NetMask));
    e.dns1 = typed("--dns1", SlotUtf8(r.NetDns1));
    e.dns2 = typed("--dns2", SlotUtf8(r.NetDns2));
    e.mac = args.Value("--mac").value_or(SlotUtf8(r.NetMacAddr));
    e.serial = args.Value("--serial").value_or(SlotUtf8(r.strSerialNo));
    return e;
}

// The camera the operand names: its serial number, or an address (as a value:
// 198.18.1.010 is 198.18.1.10) that exactly one camera of the search holds.
// Empty with *why set otherwise.
const FoundCamera* FindCamera(const SearchResult& found, const std::string& operand, Said* why) {
    if (const std::optional<std::uint32_t> ip = core::ParseDotted(operand)) {
        const std::vector<SearchResult::Reply> holders = HoldersOf(found, operand);
        const bool oneSerial = std::all_of(holders.begin(), holders.end(), [&](const auto& h) {
            return h.serial == holders.front().serial;
        });
        if (!holders.empty() && !oneSerial) {
            *why = Say(Msg::kHeldByName,
                       {core::Dotted(*ip), std::to_string(holders.size()), HolderNames(holders)});
            return nullptr;
        }
        for (const FoundCamera& c : found.cameras) {
            if (!holders.empty() && SlotUtf8(c.record.strSerialNo) == holders.front().serial &&
                SameAddress(SlotUtf8(c.record.NetIpAddr), operand)) {
                return &c;
            }
        }
        *why = Say(Msg::kNoCameraAt, {core::Dotted(*ip)});
        return nullptr;
    }
    // The camera's serial number as it sends it.
    const std::optional<std::string> gbk = core::Utf8ToGbk(operand);
    for (const FoundCamera& c : found.cameras) {
        if (gbk && wire::SlotText(c.record.strSerialNo) == *gbk) {
            return &c;
        }
    }
    *why = NoCameraWithSerial(operand);
    return nullptr;
}

// The camera answers a search with the record it was sent: the change holds.
// The MAC form changes the serial number and MAC it is found by.
bool Holds(const SearchResult& found, const DeviceInfo& sent) {
    const auto same = [](const auto& a, const auto& b) {
        return wire::SlotText(a) == wire::SlotText(b);
    };
    for (const FoundCamera& c : found.cameras) {
        const DeviceInfo& r = c.record;
        if (same(r.strSerialNo, sent.strSerialNo) && same(r.NetMacAddr, sent.NetMacAddr) &&
            same(r.NetIpAddr, sent.NetIpAddr) && same(r.NetGateway, sent.NetGateway) &&
            same(r.NetMask, sent.NetMask) && same(r.NetDns1, sent.NetDns1) &&
            same(r.NetDns2, sent.NetDns2)) {
            return true;
        }
    }
    return false;
}

// The options name one form: the network options, or --mac/--serial; every
// network option's value is an address. Nothing when they hold.
std::optional<int> RefuseOptions(const Args& args, bool* macForm) {
    bool network = false;
    for (const char* option : kNetworkOptions) {
        if (const auto value = args.Value(option)) {
            network = true;
            if (!core::ParseDotted(*value)) {
                return RefuseUsage(kSyntax,
                                   Say(Msg::kOptionWantsAddress, {option, ForTerminal(*value)}),
                                   args.Has("--json"));
            }
        }
    }
    *macForm = args.Has("--mac") || args.Has("--serial");
    if (network == *macForm) {
        return RefuseUsage(kSyntax, Say(network ? Msg::kFormsDoNotMix : Msg::kNothingToGive),
                           args.Has("--json"));
    }
    return std::nullopt;
}

// What the dialog would alter or refuse is refused here, saying what the
// camera's rules require; then the dialog's own checks, and (unless forced)
// another camera at the new address. *edited is the record to send.
std::vector<std::string> ProblemsOf(const SearchResult& found, const DeviceInfo& before,
                                    const core::ParamEdit& edit, bool checkHeld,
                                    DeviceInfo* edited) {
    std::vector<std::string> problems = core::StrictParamProblems(before, edit);
    *edited = before;
    if (problems.empty()) {
        const core::ConfirmOutcome outcome = core::ConfirmParams(*edited, edit);
        if (!outcome.accepted) {
            problems = outcome.messages;
        }
    }
    if (problems.empty() && checkHeld) {
        // Another camera of the search at the new address: both would answer
        // as one, and every later command would reach either.
        core::ConflictIndex held;
        for (const FoundCamera& c : found.cameras) {
            held.AddRow(SlotUtf8(c.record.NetIpAddr), SlotUtf8(c.record.strSerialNo));
        }
        const std::string newIp = SlotUtf8(edited->NetIpAddr);
        const std::vector<std::string> holders =
            held.HoldersOf(newIp, SlotUtf8(before.strSerialNo));
        if (newIp != SlotUtf8(before.NetIpAddr) && !holders.empty()) {
            problems.push_back(
                Chinese(Msg::kCoreHeldForce, {newIp, core::JoinTexts(holders, ", ")}));
        }
    }
    return problems;
}

// The event's message on stdout, or the line with it as JSON.
void PrintEvent(JsonObject& line, bool json, std::int32_t code, bool ok) {
    const std::string message(core::EventMessage(code));
    if (json) {
        // Confirmed: the line keeps the form scripts know.
        line.Text("message", message).Bool("ok", ok);
        std::printf("%s\n", line.Str().c_str());
    } else {
        std::printf("%s\n", OutcomeText(code));
    }
    std::fflush(stdout);
}

// Sends the edited record and waits for the library's outcome; nothing (and
// *exit set, all said) when the change did not go through.
std::optional<Event> SendChange(const DeviceInfo& before, const DeviceInfo& edited, bool macForm,
                                bool json, JsonObject& line, int* exit) {
    // The MAC form goes to the camera's address from before the edit; the
    // network form to the whole group.
    const std::string target(wire::SlotText(before.NetIpAddr));
    Session session;
    if (!session.Ok()) {
        *exit = Fail("modify", json, line, Say(Msg::kLibraryNoStart), kExitFailed);
        return std::nullopt;
    }
    // Written ahead: a run cut short still tells that the camera may have
    // changed.
    JournalChange("modify", before, edited, "sent");
    const std::int32_t rc =
        QdxDeviceCamSearchModify(session.Handle(), &edited, macForm ? target.c_str() : nullptr);
    if (rc != QDX_OK) {
        JournalChange("modify", before, edited, "failed", LibraryRefused(rc).en);
        *exit = Fail("modify", json, line, LibraryRefused(rc), kExitFailed);
        return std::nullopt;
    }
    line.Text("form", macForm ? "unicast" : "multicast")
        .Text("ip", SlotUtf8(before.NetIpAddr))
        .Text("new_ip", SlotUtf8(edited.NetIpAddr));
    const std::optional<Event> e =
        session.Events().WaitForCode({MSG_UC_MODIFY_REPLY, MSG_MC_MODIFY_REPLY, EVT_MODIFY_FAILED},
                                     std::chrono::steady_clock::now() + kOutcomeBound);
    if (!e) {
        // The library always reports; this is only a guard against a hang.
        const Said message = Say(Msg::kNoOutcomeWithin, {std::to_string(kOutcomeBound.count())});
        JournalChange("modify", before, edited, "failed", message.en);
        *exit = Fail("modify", json, line, message, kExitFailed);
        return std::nullopt;
    }
    line.Number("event", e->code).Text("event_word", OutcomeWord(e->code));
    if (!core::EventIsSuccess(e->code)) {
        JournalChange("modify", before, edited, "failed", std::string(core::EventMessage(e->code)));
        SayIfOutsideSubnets("modify", SlotUtf8(before.NetIpAddr));
        PrintEvent(line, json, e->code, false);
        *exit = kExitFailed;
        return std::nullopt;
    }
    return e;
}  // Cleanup: the confirming search runs on a context of its own, after this one

}  // namespace

int RunModify(int argc, char** argv) {
    Args args;
    if (auto exit = ParseArgs(kSyntax, argc, argv, &args)) {
        return *exit;
    }
    const std::string operand = args.Operands().front();
    bool macForm = false;
    if (auto exit = RefuseOptions(args, &macForm)) {
        return *exit;
    }
    const bool json = args.Has("--json");
    JsonObject line;
    line.Text("command", "modify");
    const SearchResult found = SearchCameras("modify", false);
    if (!found.ran) {
        return Fail("modify", json, line.Text("serial", operand), Say(Msg::kSearchDidNotRun),
                    kExitFailed);
    }
    Said why("");
    const FoundCamera* camera = FindCamera(found, operand, &why);
    if (camera == nullptr) {
        return Fail("modify", json, line.Text("serial", operand), why, kExitFailed);
    }
    const DeviceInfo& before = camera->record;
    line.Text("serial", SlotUtf8(before.strSerialNo));
    DeviceInfo edited{};
    const std::vector<std::string> problems = ProblemsOf(
        found, before, EditOf(before, args, macForm), !macForm && !args.Has("--force"), &edited);
    if (!problems.empty()) {
        return Fail("modify", json, line, RuleRefusal(problems, "\n"), kExitUsage);
    }
    // The MAC form goes to the camera's address: where another camera
    // answers too, that one may take the new MAC and serial number.
    if (auto refused =
            macForm ? RefuseSharedAddresses("modify", json, found, {SlotUtf8(before.NetIpAddr)},
                                            args.Has("--force"))
                    : std::nullopt) {
        return *refused;
    }
    if (std::memcmp(&edited, &before, sizeof edited) == 0) {
        if (json) {
            line.Bool("changed", false).Bool("ok", true);
            std::printf("%s\n", line.Str().c_str());
        } else {
            std::printf("%s\n", Tr(Msg::kAlreadyHas));
        }
        return kExitOk;
    }
    int exit = kExitFailed;
    const std::optional<Event> e = SendChange(before, edited, macForm, json, line, &exit);
    if (!e) {
        return exit;
    }
    // An acknowledgement says the datagram arrived, not that the camera took
    // the settings: it holds them when a search finds it with them.
    if (!Holds(SearchCameras("modify", false), edited)) {
        const Said detail = Say(Msg::kAcknowledgedNotHeld);
        JournalChange("modify", before, edited, "acknowledged", detail.en);
        line.Text("state", "acknowledged");
        return Fail("modify", json, line, detail, kExitFailed);
    }
    JournalChange("modify", before, edited, "confirmed");
    PrintEvent(line, json, e->code, true);
    return kExitOk;
}

}  // namespace qdx::cli
