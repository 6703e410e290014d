// qdxctl modify SERIAL ...: changes one camera's network settings, or its MAC
// address and serial number, with the rules of the desktop program's parameter
// dialog.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "camera_search.h"
#include "command_outcome.h"
#include "core/gbk_codec.h"
#include "core/param_rules.h"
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
    "followed by 1; the mask is stored with its last part 0. Sent by multicast.\n"
    "\n"
    "MAC form: --mac and/or --serial (the MAC must begin with 02:58:3A). Sent to\n"
    "the camera's current address. The camera's own gateway rule still applies.\n"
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
                return RefuseUsage(kSpec, std::string(option) +
                                              " takes a dotted IPv4 address, not '" + *value + "'");
            }
        }
    }
    const bool macForm = args.Has("--mac") || args.Has("--serial");
    if (network == macForm) {
        return RefuseUsage(kSpec, network ? "the network options and --mac/--serial do not mix"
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
        return kExitFailed;
    }
    const FoundCamera* camera = nullptr;
    for (const FoundCamera& c : found.cameras) {
        if (serialGbk && wire::SlotText(c.record.strSerialNo) == *serialGbk) {
            camera = &c;
            break;
        }
    }
    if (camera == nullptr) {
        std::fprintf(stderr, "qdxctl modify: no camera with serial number '%s' answered\n",
                     ForTerminal(serial).c_str());
        return kExitFailed;
    }
    const DeviceInfo& before = camera->record;

    DeviceInfo edited = before;
    const core::ConfirmOutcome outcome = core::ConfirmParams(edited, EditOf(before, args, macForm));
    if (!outcome.accepted) {
        std::string all;
        for (const std::string& m : outcome.messages) {
            std::fprintf(stderr, "%s\n", m.c_str());
            all += all.empty() ? m : "\n" + m;
        }
        if (json) {
            line.Text("refused", all).Bool("ok", false);
            std::printf("%s\n", line.Str().c_str());
        }
        return kExitUsage;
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
        return kExitFailed;
    }
    const std::int32_t rc =
        QdxDeviceCamSearchModify(session.Handle(), &edited, macForm ? target.c_str() : nullptr);
    if (rc != 0) {
        std::fprintf(stderr, "qdxctl modify: the library refused the request (code %d)\n", rc);
        return kExitFailed;
    }
    line.Text("form", macForm ? "unicast" : "multicast").Text("ip", Shown(before.NetIpAddr));
    return ReportOutcome(session, "modify",
                         {MSG_UC_MODIFY_REPLY, MSG_MC_MODIFY_REPLY, EVT_MODIFY_FAILED},
                         kOutcomeBound, json, line);
}

}  // namespace qdx::cli
