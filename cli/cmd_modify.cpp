// qdxctl modify SERIAL ...: changes one camera's network settings, or its MAC
// address and serial number, with the rules of the desktop program's parameter
// dialog.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "camera_search.h"
#include "command_outcome.h"
#include "core/gbk_codec.h"
#include "core/param_rules.h"
#include "core/strict_rules.h"
#include "fleet_cli.h"
#include "journal_cli.h"
#include "terminal_text.h"
#include "wire/device_info.h"

namespace qdx::cli {
namespace {

const CommandSpec kSpec{
    "modify",
    "SERIAL",
    "Changes the settings of the camera whose serial number is SERIAL. It searches\n"
    "first (about six seconds), takes that camera's record, applies the checks of\n"
    "the desktop program's parameter dialog and sends the changed record.\n"
    "\n"
    "Network form: any of --ip, --gateway, --mask, --dns1, --dns2 (the others keep\n"
    "the camera's values). The gateway must be the address's first three parts\n"
    "followed by 1, and the mask's last part must be 0 (the camera's rules would\n"
    "store another mask); anything else is refused with what the rules require,\n"
    "never altered. An address no host could reach (0.0.0.0, its subnet's network\n"
    "or broadcast address, 127.x.x.x, 224.0.0.0 and above) is refused, and so is\n"
    "an address another camera of the search holds, unless --force. Sent by\n"
    "multicast.\n"
    "\n"
    "MAC form: --mac and/or --serial (the MAC must begin with 02:58:3A). Sent to\n"
    "the camera's current address, refused (unless --force) when another camera\n"
    "of the search answers there too. The camera's own gateway rule still applies.\n"
    "\n"
    "A refused change prints the dialog's message. Nothing is sent when the record\n"
    "would not change. The outcome is printed as the program words it:\n"
    "\"参数修改成功\" or \"参数修改失败\".\n"
    "\n"
    "Exit status: 0 when the camera took the change (or nothing had to change), 1\n"
    "when it did not answer or no camera has SERIAL, 2 on bad usage or a refused\n"
    "change.",
    {
        {"--ip", "A", "the new IPv4 address"},
        {"--gateway", "G", "the new default gateway"},
        {"--mask", "M", "the new subnet mask"},
        {"--dns1", "D", "the new preferred DNS server"},
        {"--dns2", "D", "the new alternate DNS server"},
        {"--mac", "MAC", "the new MAC address (MAC form)"},
        {"--serial", "NEW", "the new serial number (MAC form)"},
        {"--force", nullptr,
         "take an address another camera holds; send the MAC form to an address more "
         "than one camera holds"},
        {"--json", nullptr, "print the outcome as one JSON object"},
    },
    1,
    1,
};

constexpr const char* kNetworkOptions[] = {"--ip", "--gateway", "--mask", "--dns1", "--dns2"};

// Three attempts of about one second each; the bound only guards against a hang.
constexpr auto kOutcomeBound = std::chrono::seconds(10);

template <std::size_t N>
std::string Shown(const char (&slot)[N]) {
    return core::GbkToUtf8(wire::SlotText(slot));
}

// The dialog's fields as it opens on the record, with the options typed over.
core::ParamEdit EditOf(const DeviceInfo& r, const Args& args, bool macForm) {
    core::ParamEdit e;
    e.macMode = macForm;
    e.ip = args.Value("--ip").value_or(Shown(r.NetIpAddr));
    e.gateway = args.Value("--gateway").value_or(Shown(r.NetGateway));
    e.mask = args.Value("--mask").value_or(Shown(r.NetMask));
    e.dns1 = args.Value("--dns1").value_or(Shown(r.NetDns1));
    e.dns2 = args.Value("--dns2").value_or(Shown(r.NetDns2));
    e.mac = args.Value("--mac").value_or(Shown(r.NetMacAddr));
    e.serial = args.Value("--serial").value_or(Shown(r.strSerialNo));
    return e;
}

}  // namespace

int RunModify(int argc, char** argv) {
    Args args;
    if (auto exit = ParseArgs(kSpec, argc, argv, &args)) {
        return *exit;
    }
    const std::string serial = args.Operands().front();
    bool network = false;
    for (const char* option : kNetworkOptions) {
        if (const auto value = args.Value(option)) {
            network = true;
            if (!IsDottedAddress(*value)) {
                return RefuseUsage(
                    kSpec, args,
                    std::string(option) + " takes a dotted IPv4 address, not '" + *value + "'");
            }
        }
    }
    const bool macForm = args.Has("--mac") || args.Has("--serial");
    if (network == macForm) {
        return RefuseUsage(kSpec, args,
                           network ? "the network options and --mac/--serial do not mix"
                                   : "nothing to change: give --ip, --gateway, --mask, "
                                     "--dns1, --dns2, or --mac/--serial");
    }
    const bool json = args.Has("--json");
    JsonObject line;
    line.Text("command", "modify").Text("serial", serial);

    // The camera's serial number as it sends it.
    const std::optional<std::string> serialGbk = core::Utf8ToGbk(serial);
    const SearchResult found = SearchCameras("modify", false);
    if (!found.ran) {
        return Fail("modify", json, line, "the search did not run", kExitFailed);
    }
    const FoundCamera* camera = nullptr;
    for (const FoundCamera& c : found.cameras) {
        if (serialGbk && wire::SlotText(c.record.strSerialNo) == *serialGbk) {
            camera = &c;
            break;
        }
    }
    if (camera == nullptr) {
        return Fail("modify", json, line, NoCameraWithSerial(serial), kExitFailed);
    }
    const DeviceInfo& before = camera->record;

    // What the dialog would alter or refuse is refused here, saying what the
    // camera's rules require; then the dialog's own checks.
    const core::ParamEdit edit = EditOf(before, args, macForm);
    std::vector<std::string> problems = core::StrictParamProblems(before, edit);
    DeviceInfo edited = before;
    if (problems.empty()) {
        const core::ConfirmOutcome outcome = core::ConfirmParams(edited, edit);
        if (!outcome.accepted) {
            problems = outcome.messages;
        }
    }
    if (problems.empty() && !macForm && !args.Has("--force")) {
        // Another camera of the search at the new address: both would answer
        // as one, and every later command would reach either.
        core::ConflictIndex held;
        for (const FoundCamera& c : found.cameras) {
            held.AddRow(Shown(c.record.NetIpAddr), Shown(c.record.strSerialNo));
        }
        const std::string newIp = Shown(edited.NetIpAddr);
        const std::vector<std::string> holders = held.HoldersOf(newIp, serial);
        if (newIp != Shown(before.NetIpAddr) && !holders.empty()) {
            problems.push_back(core::HeldAddressMessage(newIp, holders) +
                               " (--force takes it all the same)");
        }
    }
    if (!problems.empty()) {
        return Fail("modify", json, line, core::JoinTexts(problems, "\n"), kExitUsage);
    }
    if (macForm) {
        // The MAC form goes to the camera's address: where another camera
        // answers too, that one may take the new MAC and serial number.
        if (auto refused = RefuseSharedAddresses("modify", json, found, {Shown(before.NetIpAddr)},
                                                 args.Has("--force"))) {
            return *refused;
        }
    }
    if (std::memcmp(&edited, &before, sizeof edited) == 0) {
        if (json) {
            line.Bool("changed", false).Bool("ok", true);
            std::printf("%s\n", line.Str().c_str());
        } else {
            std::printf("nothing to change: the camera already has these settings\n");
        }
        return kExitOk;
    }

    // The MAC form goes to the camera's address from before the edit; the
    // network form to the whole group.
    const std::string target(wire::SlotText(before.NetIpAddr));
    Session session;
    if (!session.Ok()) {
        return Fail("modify", json, line, "the library could not start", kExitFailed);
    }
    const std::int32_t rc =
        QdxDeviceCamSearchModify(session.Handle(), &edited, macForm ? target.c_str() : nullptr);
    if (rc != QDX_OK) {
        return Fail("modify", json, line, LibraryRefused(rc), kExitFailed);
    }
    line.Text("form", macForm ? "unicast" : "multicast")
        .Text("ip", Shown(before.NetIpAddr))
        .Text("new_ip", Shown(edited.NetIpAddr));
    const int exit = ReportOutcome(session, "modify",
                                   {MSG_UC_MODIFY_REPLY, MSG_MC_MODIFY_REPLY, EVT_MODIFY_FAILED},
                                   kOutcomeBound, json, line);
    JournalChange("modify", before, edited, exit == kExitOk ? "acknowledged" : "failed");
    if (exit != kExitOk) {
        SayIfOutsideSubnets("modify", Shown(before.NetIpAddr));
    }
    return exit;
}

}  // namespace qdx::cli
