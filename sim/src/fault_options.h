// Fault switches as text, the same on qdxsim's command line (--delay-ms=50)
// and on its control socket (faults 3 delay-ms=50).
#pragma once

#include <string>
#include <vector>

#include "sim/fleet.h"

namespace qdx::sim {

// Sets one switch; value is "" for a bare flag. Returns an error text, empty
// when it was taken.
std::string ApplyFault(Faults& faults, const std::string& name, const std::string& value);

// True when name is one of the switches.
bool IsFaultName(const std::string& name);

// One line per switch: name, value form and meaning, for --help.
std::string FaultHelp();

// The switches that differ from a well-behaved camera, as name=value words.
std::vector<std::string> DescribeFaults(const Faults& faults);

}  // namespace qdx::sim
