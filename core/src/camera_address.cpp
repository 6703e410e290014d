#include "core/camera_address.h"

#include <cstdio>

#include "base/texts.h"

namespace qdx::core {

std::optional<std::uint32_t> ParseDotted(std::string_view text) {
    std::uint32_t out = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            if (++digits > 3 || value > 255) {
                return std::nullopt;
            }
        }
        out = (out << 8) | value;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') {
                return std::nullopt;
            }
            ++i;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    return out;
}

std::string Dotted(std::uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (a >> 24) & 0xFFu, (a >> 16) & 0xFFu,
                  (a >> 8) & 0xFFu, a & 0xFFu);
    return text;
}

std::optional<std::string> CanonicalDotted(std::string_view text) {
    const std::optional<std::uint32_t> value = ParseDotted(text);
    if (!value) {
        return std::nullopt;
    }
    return Dotted(*value);
}

bool IsContiguousMask(std::uint32_t mask) {
    // The bits below the lowest one must all be clear: ~mask + 1 is a power of two.
    const std::uint32_t inverted = ~mask;
    return (inverted & (inverted + 1u)) == 0;
}

std::string CameraAddressProblem(std::string_view ipText, std::string_view maskText) {
    const std::optional<std::uint32_t> ip = ParseDotted(ipText);
    if (!ip) {
        return {};
    }
    const std::string shown(ipText);
    if (*ip == 0) {
        return base::Translated(
            QDX_TRANSLATE_NOOP("Orvelle", "IP地址不能为0.0.0.0：设备将无法访问"));
    }
    if ((*ip >> 24) == 127) {
        return base::TranslatedText(
            QDX_TRANSLATE_NOOP("Orvelle", "IP地址%1是回环地址(127.x.x.x)，不能作为设备地址"),
            {shown});
    }
    if ((*ip >> 24) >= 224) {
        return base::TranslatedText(
            QDX_TRANSLATE_NOOP("Orvelle",
                               "IP地址%1是组播或保留地址(224.0.0.0及以上)，不能作为设备地址"),
            {shown});
    }
    const std::optional<std::uint32_t> mask = ParseDotted(maskText);
    if (mask && *mask != 0 && IsContiguousMask(*mask) && (~*mask) >= 3u) {
        if ((*ip & ~*mask) == 0) {
            return base::TranslatedText(
                QDX_TRANSLATE_NOOP("Orvelle", "IP地址%1是子网%2/%3的网络地址，不能作为设备地址"),
                {shown, Dotted(*ip & *mask), maskText});
        }
        if ((*ip & ~*mask) == ~*mask) {
            return base::TranslatedText(
                QDX_TRANSLATE_NOOP("Orvelle", "IP地址%1是子网%2/%3的广播地址，不能作为设备地址"),
                {shown, Dotted(*ip & *mask), maskText});
        }
    }
    return {};
}

std::string AddressOnGatewayProblem(std::string_view ipText, std::string_view gatewayText) {
    const std::optional<std::uint32_t> ip = ParseDotted(ipText);
    const std::optional<std::uint32_t> gateway = ParseDotted(gatewayText);
    if (!ip || !gateway || *ip != *gateway) {
        return {};
    }
    return base::TranslatedText(
        QDX_TRANSLATE_NOOP("Orvelle", "IP地址%1是设备自己的默认网关%2，不能作为设备地址"),
        {Dotted(*ip), Dotted(*gateway)});
}

std::string MovedOntoGatewayProblem(std::string_view ipBefore, std::string_view gatewayBefore,
                                    std::string_view ip, std::string_view gateway) {
    if (ip == ipBefore && gateway == gatewayBefore) {
        return {};
    }
    return AddressOnGatewayProblem(ip, gateway);
}

std::string OutsideSubnetProblem(std::string_view ipText, std::string_view firstText,
                                 std::string_view maskText) {
    const std::optional<std::uint32_t> ip = ParseDotted(ipText);
    const std::optional<std::uint32_t> first = ParseDotted(firstText);
    const std::optional<std::uint32_t> mask = ParseDotted(maskText);
    if (!ip || !first || !mask || !IsContiguousMask(*mask) || (*ip & *mask) == (*first & *mask)) {
        return {};
    }
    return base::TranslatedText(
        QDX_TRANSLATE_NOOP("Orvelle", "IP地址%1不在起始地址%2的子网%3/%4内"),
        {Dotted(*ip), Dotted(*first), Dotted(*first & *mask), Dotted(*mask)});
}

}  // namespace qdx::core
