#include "fleet_control.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fleet_json.h"

namespace qdx::sim {

using nlohmann::json;

json FleetHost::Handle(const json& request) {
    try {
        return json{{"ok", true}, {"value", Dispatch(request)}};
    } catch (const std::exception& e) {
        return json{{"ok", false}, {"error", e.what()}};
    }
}

Fleet& FleetHost::Find(const json& request) {
    const auto it = fleets_.find(request.at("fleet").get<std::int64_t>());
    if (it == fleets_.end()) {
        throw std::invalid_argument("no such fleet");
    }
    return *it->second;
}

json FleetHost::Dispatch(const json& request) {
    const std::string op = request.at("op").get<std::string>();
    if (op == "make") {
        std::vector<CameraSetup> setups;
        for (const json& s : request.at("setups")) {
            setups.push_back(SetupFromJson(s));
        }
        auto fleet =
            std::make_unique<Fleet>(std::move(setups), OptionsFromJson(request.at("options")));
        const std::int64_t id = next_++;
        fleets_[id] = std::move(fleet);
        return id;
    }
    if (op == "drop") {
        fleets_.erase(request.at("fleet").get<std::int64_t>());
        return nullptr;
    }
    Fleet& fleet = Find(request);
    if (op == "size") {
        return fleet.size();
    }
    if (op == "clearReceived") {
        fleet.ClearReceived();
        return nullptr;
    }
    if (op == "setAllFaults") {
        fleet.SetAllFaults(FaultsFromJson(request.at("faults")));
        return nullptr;
    }
    if (op == "totalRepliesSent") {
        return fleet.TotalRepliesSent();
    }
    if (op == "transfersOpen") {
        return fleet.TransfersOpen();
    }
    if (op == "mostTransfersOpen") {
        return fleet.MostTransfersOpen();
    }
    if (op == "findBySerial") {
        const auto i = fleet.FindBySerial(request.at("serial").get<std::string>());
        return i ? json(*i) : json(nullptr);
    }
    const std::size_t i = request.at("i").get<std::size_t>();
    if (i >= fleet.size()) {
        throw std::out_of_range("no camera " + std::to_string(i));
    }
    return CameraOp(op, fleet, i, request);
}

json FleetHost::CameraOp(const std::string& op, Fleet& fleet, std::size_t i, const json& request) {
    if (op == "record") {
        return RecordToJson(fleet.Record(i));
    }
    if (op == "boundIp") {
        return fleet.BoundIp(i);
    }
    if (op == "received") {
        json list = json::array();
        for (const Receipt& r : fleet.Received(i)) {
            list.push_back(ReceiptToJson(r));
        }
        return list;
    }
    if (op == "getFaults") {
        return FaultsToJson(fleet.GetFaults(i));
    }
    if (op == "setFaults") {
        fleet.SetFaults(i, FaultsFromJson(request.at("faults")));
        return nullptr;
    }
    if (op == "package") {
        return BytesToHex(fleet.Package(i));
    }
    if (op == "lastTimeSync") {
        const auto t = fleet.LastTimeSync(i);
        return t ? json(*t) : json(nullptr);
    }
    if (op == "restarting") {
        return fleet.Restarting(i);
    }
    if (op == "stats") {
        return StatsToJson(fleet.Stats(i));
    }
    throw std::invalid_argument("unknown operation: " + op);
}

}  // namespace qdx::sim
