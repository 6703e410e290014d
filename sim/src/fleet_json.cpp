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
static_assert(sizeof(Faults) == 200,
              "Faults changed: carry the new field in FaultsToJson/FaultsFromJson");
#endif

json FaultsToJson(const Faults& f) {
    return json{{"silent", f.silent},
                {"silentTo", f.silentTo},
                {"delayMs", f.delayMs},
                {"jitterMs", f.jitterMs},
                {"duplicates", f.duplicates},
                {"lateMs", f.lateMs},
                {"wrongMagic", f.wrongMagic},
                {"searchReplySize", f.searchReplySize},
                {"bcReplySize", f.bcReplySize},
                {"commandReplySize", f.commandReplySize},
                {"replyCode", f.replyCode},
                {"garbage", f.garbage},
                {"replyFrom", f.replyFrom},
                {"refuseTcp", f.refuseTcp},
                {"dropSyn", f.dropSyn},
                {"keepsRecord", f.keepsRecord},
                {"stopReadingTcp", f.stopReadingTcp},
                {"closeAfterBytes", f.closeAfterBytes},
                {"splitHeaderBytes", f.splitHeaderBytes},
                {"splitPauseMs", f.splitPauseMs},
                {"upgradeStatus", f.upgradeStatus},
                {"noResult", f.noResult},
                {"flashSteps", f.flashSteps},
                {"flashSilenceMs", f.flashSilenceMs},
                {"flashStepMs", f.flashStepMs},
                {"restartMs", f.restartMs},
                {"restartDelayMs", f.restartDelayMs}};
}

Faults FaultsFromJson(const json& j) {
    Faults f;
    Read(j, "silent", &f.silent);
    Read(j, "silentTo", &f.silentTo);
    Read(j, "delayMs", &f.delayMs);
    Read(j, "jitterMs", &f.jitterMs);
    Read(j, "duplicates", &f.duplicates);
    Read(j, "lateMs", &f.lateMs);
    Read(j, "wrongMagic", &f.wrongMagic);
    Read(j, "searchReplySize", &f.searchReplySize);
    Read(j, "bcReplySize", &f.bcReplySize);
    Read(j, "commandReplySize", &f.commandReplySize);
    Read(j, "replyCode", &f.replyCode);
    Read(j, "garbage", &f.garbage);
    Read(j, "replyFrom", &f.replyFrom);
    Read(j, "refuseTcp", &f.refuseTcp);
    Read(j, "dropSyn", &f.dropSyn);
    Read(j, "keepsRecord", &f.keepsRecord);
    Read(j, "stopReadingTcp", &f.stopReadingTcp);
    Read(j, "closeAfterBytes", &f.closeAfterBytes);
    Read(j, "splitHeaderBytes", &f.splitHeaderBytes);
    Read(j, "splitPauseMs", &f.splitPauseMs);
    Read(j, "upgradeStatus", &f.upgradeStatus);
    Read(j, "noResult", &f.noResult);
    Read(j, "flashSteps", &f.flashSteps);
    Read(j, "flashSilenceMs", &f.flashSilenceMs);
    Read(j, "flashStepMs", &f.flashStepMs);
    Read(j, "restartMs", &f.restartMs);
    Read(j, "restartDelayMs", &f.restartDelayMs);
    return f;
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
    return json{{"threads", o.threads},
                {"broadcast", o.broadcast},
                {"seed", o.seed},
                {"keepPackages", o.keepPackages}};
}

FleetOptions OptionsFromJson(const json& j) {
    FleetOptions o;
    Read(j, "threads", &o.threads);
    Read(j, "broadcast", &o.broadcast);
    Read(j, "seed", &o.seed);
    Read(j, "keepPackages", &o.keepPackages);
    return o;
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
    return json{{"replies", s.replies},
                {"reboots", s.reboots},
                {"resets", s.resets},
                {"modifies", s.modifies},
                {"upgrades", s.upgrades},
                {"connections", s.connections},
                {"mostTransfersAtOnce", s.mostTransfersAtOnce},
                {"datagrams", s.datagrams},
                {"handled", s.handled}};
}

CameraStats StatsFromJson(const json& j) {
    CameraStats s;
    Read(j, "replies", &s.replies);
    Read(j, "reboots", &s.reboots);
    Read(j, "resets", &s.resets);
    Read(j, "modifies", &s.modifies);
    Read(j, "upgrades", &s.upgrades);
    Read(j, "connections", &s.connections);
    Read(j, "mostTransfersAtOnce", &s.mostTransfersAtOnce);
    Read(j, "datagrams", &s.datagrams);
    Read(j, "handled", &s.handled);
    return s;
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
