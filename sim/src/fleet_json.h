// The simulated fleet's records as JSON: what the fleet's control channel
// (fleet_control.h) carries between a fleet in a Linux process and the tests
// that drive it from another one (the window tests built for Windows, under
// Wine). Every field crosses; a reader refuses a message that lacks one, so a
// field dropped on one side fails loudly instead of turning into its default.
// Portable: built for Windows too.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/fleet.h"

namespace qdx::sim {

nlohmann::json FaultsToJson(const Faults& f);
Faults FaultsFromJson(const nlohmann::json& j);

nlohmann::json RecordToJson(const DeviceInfo& info);
DeviceInfo RecordFromJson(const nlohmann::json& j);

nlohmann::json SetupToJson(const CameraSetup& s);
CameraSetup SetupFromJson(const nlohmann::json& j);

nlohmann::json OptionsToJson(const FleetOptions& o);
FleetOptions OptionsFromJson(const nlohmann::json& j);

// A receipt's time crosses as nanoseconds of the sending process's steady
// clock: only differences between receipts of one fleet mean anything.
nlohmann::json ReceiptToJson(const Receipt& r);
Receipt ReceiptFromJson(const nlohmann::json& j);

nlohmann::json StatsToJson(const CameraStats& s);
CameraStats StatsFromJson(const nlohmann::json& j);

std::string BytesToHex(const std::vector<std::uint8_t>& bytes);
// Throws std::invalid_argument on an odd length or a character that is no hex digit.
std::vector<std::uint8_t> BytesFromHex(const std::string& hex);

}  // namespace qdx::sim
