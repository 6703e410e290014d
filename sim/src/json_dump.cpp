#include "json_dump.h"

#include <cstdio>

#include "core/gbk_codec.h"
#include "core/utf8_text.h"
#include "fault_options.h"
#include "package/package.h"
#include "sim/package_check.h"
#include "wire/device_info.h"

namespace qdx::sim {

namespace {

using core::JsonString;

std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n + 2);
    out += '"';
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0xF];
    }
    return out + '"';
}

template <std::size_t N>
std::string TextField(const char* name, const char (&slot)[N]) {
    return JsonString(name) + ":" + JsonString(core::GbkToUtf8(wire::SlotText(slot)));
}

std::string RecordJson(const DeviceInfo& r) {
    std::string out = "{";
    out += TextField("NetIpAddr", r.NetIpAddr) + ",";
    out += TextField("NetGateway", r.NetGateway) + ",";
    out += TextField("NetMask", r.NetMask) + ",";
    out += TextField("NetMacAddr", r.NetMacAddr) + ",";
    out += TextField("NetDns1", r.NetDns1) + ",";
    out += TextField("NetDns2", r.NetDns2) + ",";
    out += "\"NetWebPort\":" + std::to_string(wire::WebPort(r)) + ",";
    out += TextField("DevName", r.DevName) + ",";
    out += TextField("strSerialNo", r.strSerialNo) + ",";
    out += TextField("strHardVer", r.strHardVer) + ",";
    out += TextField("strSoftVer", r.strSoftVer) + ",";
    out += "\"hex\":" + Hex(reinterpret_cast<const std::uint8_t*>(&r), sizeof r);
    return out + "}";
}

const char* ViaName(Via via) {
    switch (via) {
        case Via::kUdp:
            return "udp";
        case Via::kTcpHeader:
            return "tcp-header";
        case Via::kTcpPackage:
            return "tcp-package";
    }
    return "?";
}

std::string CameraJson(const Fleet& fleet, std::size_t i) {
    const CameraStats s = fleet.Stats(i);
    std::string out = "{\"index\":" + std::to_string(i);
    out += ",\"ip\":" + JsonString(fleet.BoundIp(i));
    out += ",\"record\":" + RecordJson(fleet.Record(i));
    out += ",\"restarting\":" + std::string(fleet.Restarting(i) ? "true" : "false");
    const auto sync = fleet.LastTimeSync(i);
    out += ",\"lastTimeSync\":" + (sync ? std::to_string(*sync) : std::string("null"));
    out += ",\"stats\":{\"replies\":" + std::to_string(s.replies) +
           ",\"reboots\":" + std::to_string(s.reboots) + ",\"resets\":" + std::to_string(s.resets) +
           ",\"modifies\":" + std::to_string(s.modifies) +
           ",\"upgrades\":" + std::to_string(s.upgrades) +
           ",\"connections\":" + std::to_string(s.connections) +
           ",\"mostTransfersAtOnce\":" + std::to_string(s.mostTransfersAtOnce) + "}";
    const auto package = fleet.Package(i);
    out += ",\"package\":{\"size\":" + std::to_string(package.size()) +
           ",\"ok\":" + (CheckPackage(package).ok ? "true" : "false") + "}";
    out += ",\"faults\":[";
    bool first = true;
    for (const auto& f : DescribeFaults(fleet.GetFaults(i))) {
        out += (first ? "" : ",") + JsonString(f);
        first = false;
    }
    out += "],\"received\":[";
    first = true;
    for (const Receipt& r : fleet.Received(i)) {
        out += first ? "{" : ",{";
        first = false;
        out += "\"via\":" + JsonString(ViaName(r.via));
        out += ",\"localPort\":" + std::to_string(r.localPort);
        out +=
            ",\"fromIp\":" + JsonString(r.fromIp) + ",\"fromPort\":" + std::to_string(r.fromPort);
        out += ",\"toIp\":" + JsonString(r.toIp);
        out += ",\"size\":" + std::to_string(r.bytes.size());
        if (r.via == Via::kTcpPackage) {
            // A package may run to megabytes: its CRC-32 tells it apart.
            const std::uint32_t crc = package::PackageCrc32(r.bytes.data(), r.bytes.size());
            out += ",\"crc32\":" + std::to_string(crc) + "}";
        } else {
            out += ",\"hex\":" + Hex(r.bytes.data(), r.bytes.size()) + "}";
        }
    }
    return out + "]}";
}

}  // namespace

std::string DumpJson(const Fleet& fleet, std::optional<std::size_t> only) {
    std::string out = "{\"cameras\":[";
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        if (only && *only != i) {
            continue;
        }
        if (out.back() == '}') {
            out += ",\n";
        }
        out += CameraJson(fleet, i);
    }
    return out + "]}\n";
}

}  // namespace qdx::sim
