// The cameras of a generated fleet: every identity derives from the camera's
// address, so fleets started in different namespaces never share a serial
// number or a MAC by accident.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/gbk_codec.h"
#include "sim/fleet.h"
#include "wire/device_info.h"

namespace qdx::sim {

namespace {

std::string Dotted(std::uint32_t hostOrder) {
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

void Put(char* slot, std::size_t width, const std::string& text) {
    std::memset(slot, 0, width);
    if (!wire::PutSlotText(slot, width, text)) {
        throw std::invalid_argument("text too long for its slot: " + text);
    }
}

template <std::size_t N>
void Put(char (&slot)[N], const std::string& text) {
    Put(slot, N, text);
}

}  // namespace

std::vector<CameraSetup> MakeCameraSetups(std::size_t n, const std::string& firstIp,
                                          const CameraSetupOptions& options) {
    in_addr first{};
    if (::inet_pton(AF_INET, firstIp.c_str(), &first) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + firstIp);
    }
    const std::string cameraWord = core::Utf8ToGbk("摄像机").value();
    std::vector<CameraSetup> setups;
    setups.reserve(n);
    std::uint32_t ip = ntohl(first.s_addr);
    std::string serial;
    const int group = options.sameSerialGroup < 1 ? 1 : options.sameSerialGroup;
    for (std::size_t i = 0; i < n; ++i, ++ip) {
        while ((ip & 0xFF) == 0 || (ip & 0xFF) == 0xFF) {
            ++ip;
        }
        CameraSetup setup;
        setup.ip = Dotted(ip);
        DeviceInfo& d = setup.info;
        const std::uint32_t net = ip & 0xFFFFFF00u;
        const std::string gateway = options.gateway.empty() ? Dotted(net | 1u) : options.gateway;
        Put(d.NetIpAddr, setup.ip);
        Put(d.NetGateway, gateway);
        Put(d.NetMask, options.mask.empty() ? "255.255.255.0" : options.mask);
        char mac[20];
        std::snprintf(mac, sizeof mac, "02:58:3A:%02X:%02X:%02X", (ip >> 16) & 0xFF,
                      (ip >> 8) & 0xFF, ip & 0xFF);
        Put(d.NetMacAddr, mac);
        Put(d.NetDns1, options.dns1.empty() ? gateway : options.dns1);
        Put(d.NetDns2, options.dns2.empty() ? "198.18.0.2" : options.dns2);
        wire::SetWebPort(d, 80);
        const std::uint32_t number = options.firstNumber + static_cast<std::uint32_t>(i);
        Put(d.DevName, cameraWord + std::to_string(number));
        if (i % static_cast<std::size_t>(group) == 0) {
            char text[32];
            std::snprintf(text, sizeof text, "QS%010u", ip);
            serial = text;
        }
        Put(d.strSerialNo, serial);
        Put(d.strHardVer, "HW-QS100 rev.B");
        Put(d.strSoftVer, "V2.1.0 build 140101");
        setups.push_back(std::move(setup));
    }
    return setups;
}

}  // namespace qdx::sim
