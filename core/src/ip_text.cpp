#include "core/ip_text.h"

#include <string>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

#include "wire/device_info.h"

namespace qdx::core {

bool IsValidIpText(const char* text) {
    if (text == nullptr) {
        return false;
    }
    const char* p = text;
    if (*p == '\0') {
        return true;
    }
    for (;;) {
        if (*p == '.') {
            return false;
        }
        const char* start = p;
        unsigned value = 0;
        for (; *p != '\0' && *p != '.'; ++p) {
            if (*p < '0' || *p > '9') {
                return false;
            }
            value = value * 10 + static_cast<unsigned>(*p - '0');
            if (value > 255) {
                return false;  // stops here, however many digits follow
            }
        }
        const auto length = p - start;
        if ((length == 3 && value < 100) || (length == 2 && value < 10)) {
            return false;
        }
        if (*p == '\0') {
            return true;
        }
        ++p;  // the '.'
    }
}

bool IsListedCameraAddress(std::string_view ip) {
    // The slot may be full without a NUL: test a terminated copy.
    const std::string text(ip);
    return !text.empty() && IsValidIpText(text.c_str());
}

namespace {
std::uint32_t HostOrderAddress(const DeviceInfo& info) {
    return AddressOrder(wire::SlotText(info.NetIpAddr));
}
}  // namespace

std::uint32_t AddressOrder(std::string_view addressText) {
    // The slot may be full without a NUL: hand inet_addr a terminated copy.
    const std::string text(addressText);
    return ntohl(::inet_addr(text.c_str()));
}

int CompareByIp(const DeviceInfo& a, const DeviceInfo& b) {
    const std::uint32_t x = HostOrderAddress(a);
    const std::uint32_t y = HostOrderAddress(b);
    if (x == y) {
        return 0;
    }
    return y < x ? 1 : -1;
}

}  // namespace qdx::core
