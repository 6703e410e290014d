#include "samples.h"

#include <stdexcept>
#include <string>

#include "wire/msg_header.h"

namespace qdx::test {

Bytes Header(std::uint32_t code, std::int32_t param, std::uint32_t length) {
    const auto h = wire::EncodeHeader(code, param, length);
    return {h.begin(), h.end()};
}

namespace {

template <std::size_t N>
void Put(char (&slot)[N], std::string_view text) {
    if (!text.empty() && !wire::PutSlotText(slot, text)) {
        throw std::invalid_argument("does not fit its slot: " + std::string(text));
    }
}

}  // namespace

DeviceInfo SampleRecord(const RecordFields& f) {
    DeviceInfo d{};
    Put(d.NetIpAddr, f.ip);
    Put(d.strSerialNo, f.serial);
    Put(d.DevName, f.name);
    Put(d.NetGateway, f.gateway);
    Put(d.NetMask, f.mask);
    Put(d.NetMacAddr, f.mac);
    Put(d.NetDns1, f.dns1);
    Put(d.NetDns2, f.dns2);
    Put(d.strHardVer, f.hardVer);
    Put(d.strSoftVer, f.softVer);
    if (f.webPort) {
        wire::SetWebPort(d, *f.webPort);
    }
    return d;
}

}  // namespace qdx::test
