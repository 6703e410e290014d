// The rules of the parameter dialog's "确定": the MAC address tests, the
// gateway rule, the mask with its last part 0, and the order in which the
// edited texts are stored into the camera's record. The dialog and qdxctl
// modify both go through ConfirmParams, so they refuse and store alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/texts.h"
#include "qdxnet.h"

namespace qdx::core {

// The dialog's messages, byte-exact.
inline constexpr std::string_view kMsgMacEmpty = QDX_TRANSLATE_NOOP("Orvelle", "MAC地址不能为空");
inline constexpr std::string_view kMsgMacFormat =
    QDX_TRANSLATE_NOOP("Orvelle", "MAC地址格式不合法。正确MAC地址格式为\"02:58:3A:**:**:**\"");
inline constexpr std::string_view kMsgGatewayWrong =
    QDX_TRANSLATE_NOOP("Orvelle", "默认网关设置错误！");

// The labels beside the dialog's fields, which the refusals name too.
inline constexpr std::string_view kLabelIp = QDX_TRANSLATE_NOOP("Orvelle", "IP地址");
inline constexpr std::string_view kLabelGateway = QDX_TRANSLATE_NOOP("Orvelle", "默认网关");
inline constexpr std::string_view kLabelMask = QDX_TRANSLATE_NOOP("Orvelle", "子网掩码");
inline constexpr std::string_view kLabelDns1 = QDX_TRANSLATE_NOOP("Orvelle", "首选DNS");
inline constexpr std::string_view kLabelDns2 = QDX_TRANSLATE_NOOP("Orvelle", "备用DNS");
inline constexpr std::string_view kLabelMac = QDX_TRANSLATE_NOOP("Orvelle", "MAC地址");
inline constexpr std::string_view kLabelSerial = QDX_TRANSLATE_NOOP("Orvelle", "序列号");

// The texts of the dialog's fields when "确定" is pressed, UTF-8 as shown and
// typed (the address fields hold dotted decimal).
struct ParamEdit {
    bool macMode = false;  // check box 1029
    std::string ip;        // 1008
    std::string gateway;   // 1009
    std::string mask;      // 1010
    std::string dns1;      // 1011
    std::string dns2;      // 1012
    std::string mac;       // 1027
    std::string serial;    // 1028
};

struct ConfirmOutcome {
    // The record was stored and the dialog closes as accepted.
    bool accepted = false;
    // Message boxes to show, in order (UTF-8).
    std::vector<std::string> messages;
    // The MAC field is put back to the record's own MAC address (as it was
    // before this confirmation).
    bool resetMacField = false;
};

// MAC address: ':' at 2, 5, 8, 11 and 14, and the prefix "02:58:3A" with its
// letter in either case. A position past the end never matches.
bool MacPositionalTest(std::string_view mac);
// Every character one of ":0123456789abcdefABCDEF" (the length is not tested).
bool MacCharacterTest(std::string_view mac);

// The IP text up to and including its last '.', then "1" ("1" without '.').
std::string ExpectedGateway(std::string_view ip);
// The gateway text equals ExpectedGateway(ip), letter case ignored.
bool GatewayFitsIp(std::string_view ip, std::string_view gateway);
// The gateway of a camera given the address ip and no gateway of its own:
// the one it has (current) where the rule allows it with ip, else the one the
// rule requires there. qdxctl modify and assign both take it for a new subnet.
std::string GatewayForAddress(std::string_view ip, std::string_view current);
// The mask text up to and including its last '.', then "0" ("0" without '.').
std::string MaskWithLastPartZero(std::string_view mask);

// Upper-cases the ASCII letters of a GBK text, leaving both bytes of every
// double-byte character alone (a trail byte may look like a lower-case letter).
std::string GbkUpper(std::string_view gbk);

// The message for an edited text that does not fit its record slot once
// GBK-encoded (at most width - 1 bytes), or cannot be written in GBK.
std::string TooLongMessage(std::string_view label, std::size_t width);
std::string NotGbkMessage(std::string_view label);

// Runs the checks of "确定" on record with the edited texts and, when they
// pass, stores the texts into record, in this order: in network mode NetIpAddr
// first (before the gateway rule, so that it holds the new address even when
// the rule fails), then NetGateway, NetMask with its last part 0, NetDns1,
// NetDns2, NetMacAddr upper-cased (in network mode the record's own, since the
// MAC field is put back), strSerialNo. Texts that do not fit their slot are
// refused before anything is stored, with a message that says which and how
// long it may be; a text left as the record holds it is not measured (it goes
// back as it came, a full slot included). In network mode an edited address
// or mask is refused, before anything is stored, when the address could not
// be a camera's (core/camera_address.h).
ConfirmOutcome ConfirmParams(DeviceInfo& record, const ParamEdit& edit);

}  // namespace qdx::core
