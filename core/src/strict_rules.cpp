#include "core/strict_rules.h"

#include "core/camera_address.h"
#include "core/gbk_codec.h"
#include "wire/device_info.h"

namespace qdx::core {

std::vector<std::string> StrictParamProblems(const DeviceInfo& record, const ParamEdit& edit) {
    std::vector<std::string> out;
    const std::optional<std::uint32_t> mask = ParseDotted(edit.mask);
    if (!mask) {
        out.push_back("子网掩码" + edit.mask + "不是点分十进制的地址");
    } else if (!IsContiguousMask(*mask)) {
        out.push_back("子网掩码" + edit.mask + "不是有效的子网掩码（1位须从最高位起连续）");
    } else if (MaskWithLastPartZero(edit.mask) != edit.mask) {
        out.push_back("子网掩码" + edit.mask + "的最后一段不是0：设备的规则会把它存为" +
                      MaskWithLastPartZero(edit.mask) + "；请给出最后一段为0的掩码，如" +
                      MaskWithLastPartZero(edit.mask));
    }
    // In MAC mode the gateway rule runs on the address the record holds.
    const std::string ip = edit.macMode ? GbkToUtf8(wire::SlotText(record.NetIpAddr)) : edit.ip;
    if (!GatewayFitsIp(ip, edit.gateway)) {
        out.push_back(std::string(kMsgGatewayWrong) + "设备的规则要求默认网关为" +
                      ExpectedGateway(ip) + "（IP地址" + ip + "的前三段加1），而不是" +
                      edit.gateway);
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
