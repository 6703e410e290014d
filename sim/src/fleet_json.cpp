#include "fleet_json.h"

#include <cstring>
#include <stdexcept>

namespace qdx::sim {

using nlohmann::json;

namespace {

template <typename T>
void Read(const json& j, const char* key, T* out) {
    *out = j.at(key).get<T>();
}

}  // namespace

// Faults grows now and then: its size here makes the build fail until the
// new field is written and read below (and compared in the round-trip test).
#if defined(__linux__) && defined(__x86_64__) && !defined(_GLIBCXX_DEBUG)
static_assert(sizeof(Faults) == 200, "Faults changed: name the new field in its list below");
#endif

// Every field by its own name; a reader throws on a missing one.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Faults, silent, silentTo, delayMs, jitterMs, duplicates, lateMs,
                                   wrongMagic, searchReplySize, bcReplySize, commandReplySize,
                                   replyCode, garbage, replyFrom, refuseTcp, dropSyn, keepsRecord,
                                   stopReadingTcp, closeAfterBytes, splitHeaderBytes, splitPauseMs,
                                   upgradeStatus, noResult, flashSteps, flashSilenceMs, flashStepMs,
                                   restartMs, restartDelayMs)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FleetOptions, threads, broadcast, seed, keepPackages)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CameraStats, replies, reboots, resets, modifies, upgrades,
                                   connections, mostTransfersAtOnce, datagrams, handled)

json FaultsToJson(const Faults& f) {
    return f;
}

Faults FaultsFromJson(const json& j) {
    return j.get<Faults>();
}

json RecordToJson(const DeviceInfo& info) {
    std::vector<std::uint8_t> bytes(sizeof info);
    std::memcpy(bytes.data(), &info, sizeof info);
    return BytesToHex(bytes);
}

DeviceInfo RecordFromJson(const json& j) {
    const std::vector<std::uint8_t> bytes = BytesFromHex(j.get<std::string>());
    DeviceInfo info{};
    if (bytes.size() != sizeof info) {
        throw std::invalid_argument("a device record is 404 bytes");
    }
    std::memcpy(&info, bytes.data(), sizeof info);
    return info;
}

json SetupToJson(const CameraSetup& s) {
    return json{{"info", RecordToJson(s.info)}, {"ip", s.ip}, {"faults", FaultsToJson(s.faults)}};
}

CameraSetup SetupFromJson(const json& j) {
    CameraSetup s;
    s.info = RecordFromJson(j.at("info"));
    Read(j, "ip", &s.ip);
    s.faults = FaultsFromJson(j.at("faults"));
    return s;
}

json OptionsToJson(const FleetOptions& o) {
    return o;
}

FleetOptions OptionsFromJson(const json& j) {
    return j.get<FleetOptions>();
}

json ReceiptToJson(const Receipt& r) {
    return json{
        {"via", static_cast<int>(r.via)},
        {"localPort", r.localPort},
        {"fromIp", r.fromIp},
        {"fromPort", r.fromPort},
        {"toIp", r.toIp},
        {"bytes", BytesToHex(r.bytes)},
        {"atNs",
         std::chrono::duration_cast<std::chrono::nanoseconds>(r.at.time_since_epoch()).count()}};
}

Receipt ReceiptFromJson(const json& j) {
    Receipt r;
    const int via = j.at("via").get<int>();
    if (via < 0 || via > static_cast<int>(Via::kTcpPackage)) {
        throw std::invalid_argument("unknown receipt way");
    }
    r.via = static_cast<Via>(via);
    Read(j, "localPort", &r.localPort);
    Read(j, "fromIp", &r.fromIp);
    Read(j, "fromPort", &r.fromPort);
    Read(j, "toIp", &r.toIp);
    r.bytes = BytesFromHex(j.at("bytes").get<std::string>());
    r.at = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(j.at("atNs").get<std::int64_t>())));
    return r;
}

json StatsToJson(const CameraStats& s) {
    return s;
}

CameraStats StatsFromJson(const json& j) {
    return j.get<CameraStats>();
}

std::string BytesToHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    throw std::invalid_argument("not a hex digit");
}

}  // namespace

std::vector<std::uint8_t> BytesFromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument("hex text of odd length");
    }
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
    }
    return bytes;
}

}  // namespace qdx::sim
