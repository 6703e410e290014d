// The fleet's control channel, host side: fleets made and driven by requests
// from another process, one JSON object per line each way. A request names an
// operation ("op"), the fleet ("fleet", from "make") and the camera ("i") where
// the operation takes one; the answer is {"ok":true,"value":...} or
// {"ok":false,"error":"..."}. The operations are those of sim::Fleet; WaitFor
// is the asker's own loop over them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>

#include "sim/fleet.h"

namespace qdx::sim {

class FleetHost {
  public:
    // Answers one request; never throws (a bad request gets an error answer).
    nlohmann::json Handle(const nlohmann::json& request);
    // Fleets made and not yet dropped.
    std::size_t FleetCount() const { return fleets_.size(); }

  private:
    nlohmann::json Dispatch(const nlohmann::json& request);
    nlohmann::json CameraOp(const std::string& op, Fleet& fleet, std::size_t i,
                            const nlohmann::json& request);
    Fleet& Find(const nlohmann::json& request);

    std::map<std::int64_t, std::unique_ptr<Fleet>> fleets_;
    std::int64_t next_ = 1;
};

}  // namespace qdx::sim
