#include "core/strict_rules.h"

#include "base/texts.h"
#include "core/camera_address.h"
#include "core/gbk_codec.h"
#include "wire/device_info.h"

namespace qdx::core {

std::vector<std::string> StrictParamProblems(const DeviceInfo& record, const ParamEdit& edit) {
    std::vector<std::string> out;
    const std::optional<std::uint32_t> mask = ParseDotted(edit.mask);
    if (!mask) {
        out.push_back(base::TranslatedText(
            QDX_TRANSLATE_NOOP("Orvelle", "子网掩码%1不是点分十进制的地址"), {edit.mask}));
    } else if (!IsContiguousMask(*mask)) {
        out.push_back(base::TranslatedText(
            QDX_TRANSLATE_NOOP("Orvelle", "子网掩码%1不是有效的子网掩码（1位须从最高位起连续）"),
            {edit.mask}));
    } else if (MaskWithLastPartZero(edit.mask) != edit.mask) {
        const std::string zero = MaskWithLastPartZero(edit.mask);
        out.push_back(base::TranslatedText(
            QDX_TRANSLATE_NOOP(
                "Orvelle",
                "子网掩码%1的最后一段不是0：设备的规则会把它存为%2；请给出最后一段为0的掩码，如%2"),
            {edit.mask, zero}));
    }
    // In MAC mode the gateway rule runs on the address the record holds.
    const std::string ip = edit.macMode ? GbkToUtf8(wire::SlotText(record.NetIpAddr)) : edit.ip;
    if (!GatewayFitsIp(ip, edit.gateway)) {
        out.push_back(
            base::Translated(std::string(kMsgGatewayWrong).c_str()) +
            base::TranslatedText(
                QDX_TRANSLATE_NOOP("Orvelle",
                                   "设备的规则要求默认网关为%1（IP地址%2的前三段加1），而不是%3"),
                {ExpectedGateway(ip), ip, edit.gateway}));
    }
    if (std::string onGateway =
            MovedOntoGatewayProblem(GbkToUtf8(wire::SlotText(record.NetIpAddr)),
                                    GbkToUtf8(wire::SlotText(record.NetGateway)), ip, edit.gateway);
        !onGateway.empty()) {
        out.push_back(std::move(onGateway));
    }
    return out;
}

}  // namespace qdx::core
