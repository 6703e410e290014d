// The program's MAC text rules and the confirmation of the parameter dialog on
// any texts and any record a camera may have sent. The input is split into
// lines:
//   0      the mode: MAC mode when its first byte is odd
//   1..7   the dialog's fields as typed: IP, gateway, mask, DNS 1, DNS 2, MAC,
//          serial number (UTF-8, or not)
//   8..14  the record's own texts, raw bytes put into NetIpAddr, NetGateway,
//          NetMask, NetMacAddr, NetDns1, NetDns2, strSerialNo (cut to the slot,
//          which may end up full without a NUL)
// Texts come from the dialog's fields or a command line, which never hold a
// NUL: each field is taken up to its first NUL.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/gbk_codec.h"
#include "core/param_rules.h"
#include "fuzz_support.h"
#include "wire/device_info.h"

namespace {

using qdx::core::ParamEdit;
using qdx::wire::SlotText;

bool IsLead(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

// ':' at 2, 5, 8, 11 and 14 and the prefix "02:58:3A" (its A in either case),
// tested position by position.
bool ReferencePositional(std::string_view mac) {
    static constexpr std::array<std::pair<std::size_t, char>, 11> kFixed{{{0, '0'},
                                                                          {1, '2'},
                                                                          {2, ':'},
                                                                          {3, '5'},
                                                                          {4, '8'},
                                                                          {5, ':'},
                                                                          {6, '3'},
                                                                          {8, ':'},
                                                                          {11, ':'},
                                                                          {14, ':'},
                                                                          {7, 'A'}}};
    for (const auto& [at, c] : kFixed) {
        if (at >= mac.size()) {
            return false;
        }
        if (at == 7 ? (mac[7] != 'A' && mac[7] != 'a') : mac[at] != c) {
            return false;
        }
    }
    return true;
}

bool ReferenceCharacters(std::string_view mac) {
    return std::all_of(mac.begin(), mac.end(), [](char c) {
        return c == ':' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
               (c >= 'A' && c <= 'F');
    });
}

void CheckGbkUpper(std::string_view gbk) {
    const std::string up = qdx::core::GbkUpper(gbk);
    FUZZ_CHECK(up.size() == gbk.size());
    bool trail = false;  // the byte at i is the second byte of a character
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const char c = gbk[i];
        const bool lower = !trail && c >= 'a' && c <= 'z';
        FUZZ_CHECK(up[i] == (lower ? static_cast<char>(c - 'a' + 'A') : c));
        trail = !trail && IsLead(c) && i + 1 < gbk.size();
    }
    FUZZ_CHECK(qdx::core::GbkUpper(up) == up);
}

template <std::size_t N>
void PutRaw(char (&slot)[N], std::string_view text) {
    if (!text.empty()) {
        std::memcpy(slot, text.data(), std::min(text.size(), N));
    }
}

bool SameBytes(const DeviceInfo& a, const DeviceInfo& b, std::size_t from, std::size_t to) {
    const auto* pa = reinterpret_cast<const std::uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const std::uint8_t*>(&b);
    return std::memcmp(pa + from, pb + from, to - from) == 0;
}

// The text a slot holds, decoded: what the operator sees it hold.
template <std::size_t N>
std::string Shown(const char (&slot)[N]) {
    return qdx::core::GbkToUtf8(SlotText(slot));
}

template <std::size_t N>
bool Terminated(const char (&slot)[N]) {
    return SlotText(slot).size() < N;
}

// What a confirmed text slot holds: the edit, stored with its NUL; or, for a
// text the operator left as the record showed it, the slot's bytes as they
// came (a text filling its slot is legal on the wire).
template <std::size_t N>
bool Stored(const char (&before)[N], const char (&after)[N], const std::string& edit) {
    if (Shown(before) == edit && std::memcmp(before, after, N) == 0) {
        return true;
    }
    return Terminated(after) && Shown(after) == edit;
}

void CheckConfirm(const DeviceInfo& before, const ParamEdit& edit) {
    // The record alone in a block of its size.
    auto record = std::make_unique<DeviceInfo>(before);
    const qdx::core::ConfirmOutcome out = qdx::core::ConfirmParams(*record, edit);
    const DeviceInfo& after = *record;

    FUZZ_CHECK(out.accepted == out.messages.empty());
    FUZZ_CHECK(out.resetMacField ==
               (!edit.macMode || !ReferencePositional(edit.mac) || !ReferenceCharacters(edit.mac)));
    // Never touched: the web port, the reserved bytes, the name, the versions.
    FUZZ_CHECK(SameBytes(before, after, offsetof(DeviceInfo, NetWebPort),
                         offsetof(DeviceInfo, strSerialNo)));
    FUZZ_CHECK(SameBytes(before, after, offsetof(DeviceInfo, strHardVer), sizeof(DeviceInfo)));

    if (!out.accepted) {
        // A refusal leaves the record as it was; only a failed gateway rule in
        // network mode keeps the address it was checked against.
        const bool gatewayOnly = !edit.macMode && out.messages.size() == 1 &&
                                 out.messages[0] == qdx::core::kMsgGatewayWrong;
        const std::size_t from = gatewayOnly ? sizeof before.NetIpAddr : 0;
        FUZZ_CHECK(SameBytes(before, after, from, sizeof(DeviceInfo)));
        if (gatewayOnly) {
            FUZZ_CHECK(Stored(before.NetIpAddr, after.NetIpAddr, edit.ip));
        }
        return;
    }

    if (edit.macMode) {
        FUZZ_CHECK(ReferencePositional(edit.mac) && ReferenceCharacters(edit.mac));
        FUZZ_CHECK(SameBytes(before, after, 0, sizeof before.NetIpAddr));
        FUZZ_CHECK(Terminated(after.NetMacAddr));
        FUZZ_CHECK(Shown(after.NetMacAddr) == qdx::core::GbkUpper(edit.mac));
    } else {
        FUZZ_CHECK(Stored(before.NetIpAddr, after.NetIpAddr, edit.ip));
        // The record's own MAC, upper-cased where it stands.
        const std::string_view mac = SlotText(before.NetMacAddr);
        const std::string upper = qdx::core::GbkUpper(mac);
        FUZZ_CHECK(std::memcmp(after.NetMacAddr, upper.data(), upper.size()) == 0);
        FUZZ_CHECK(std::memcmp(after.NetMacAddr + mac.size(), before.NetMacAddr + mac.size(),
                               sizeof before.NetMacAddr - mac.size()) == 0);
    }
    FUZZ_CHECK(Stored(before.NetGateway, after.NetGateway, edit.gateway));
    FUZZ_CHECK(qdx::core::GatewayFitsIp(SlotText(after.NetIpAddr), SlotText(after.NetGateway)));
    FUZZ_CHECK(Stored(before.NetMask, after.NetMask, qdx::core::MaskWithLastPartZero(edit.mask)));
    FUZZ_CHECK(Stored(before.NetDns1, after.NetDns1, edit.dns1));
    FUZZ_CHECK(Stored(before.NetDns2, after.NetDns2, edit.dns2));
    FUZZ_CHECK(Stored(before.strSerialNo, after.strSerialNo, edit.serial));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> lines = qdx::fuzz::SplitLines(data, size);
    lines.resize(std::max<std::size_t>(lines.size(), 15));
    const auto field = [&](std::size_t i) {
        const std::string_view l = lines[i];
        return std::string(l.substr(0, l.find('\0')));
    };

    ParamEdit edit;
    edit.macMode = !lines[0].empty() && (static_cast<unsigned char>(lines[0][0]) & 1u) != 0;
    edit.ip = field(1);
    edit.gateway = field(2);
    edit.mask = field(3);
    edit.dns1 = field(4);
    edit.dns2 = field(5);
    edit.mac = field(6);
    edit.serial = field(7);

    // The MAC rules on the field as typed, NULs and all (exact-size copy).
    const auto mac = qdx::fuzz::HeapCopy(lines[6].data(), lines[6].size());
    const std::string_view macText(mac.get(), lines[6].size());
    FUZZ_CHECK(qdx::core::MacPositionalTest(macText) == ReferencePositional(macText));
    FUZZ_CHECK(qdx::core::MacCharacterTest(macText) == ReferenceCharacters(macText));
    for (std::size_t i = 1; i < 8; ++i) {
        CheckGbkUpper(lines[i]);
    }

    DeviceInfo record{};
    PutRaw(record.NetIpAddr, lines[8]);
    PutRaw(record.NetGateway, lines[9]);
    PutRaw(record.NetMask, lines[10]);
    PutRaw(record.NetMacAddr, lines[11]);
    PutRaw(record.NetDns1, lines[12]);
    PutRaw(record.NetDns2, lines[13]);
    PutRaw(record.strSerialNo, lines[14]);
    qdx::wire::SetWebPort(record, 8080);
    std::memset(record.reserved, 0x77, sizeof record.reserved);
    qdx::wire::PutSlotText(record.DevName, "cam");
    qdx::wire::PutSlotText(record.strHardVer, "H1");
    qdx::wire::PutSlotText(record.strSoftVer, "S1");
    CheckConfirm(record, edit);
    return 0;
}
