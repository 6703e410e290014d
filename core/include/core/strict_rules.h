// The dialog's rules as qdxctl applies them: a command line never alters a
// value behind the user's back. Where the dialog would store something else
// than was given (a mask whose last part is not 0) or refuse (a gateway other
// than the address's a.b.c.1), qdxctl refuses before anything is sent, with a
// message that says what the camera's rules require. Where the address or the
// gateway changes, a camera on its own gateway's address is refused too.
#pragma once

#include <string>
#include <vector>

#include "core/param_rules.h"
#include "qdxnet.h"

namespace qdx::core {

// The problems of the edit on record, in the order of the fields; empty when
// ConfirmParams would store exactly what the edit holds (the slot-length and
// MAC tests stay ConfirmParams').
std::vector<std::string> StrictParamProblems(const DeviceInfo& record, const ParamEdit& edit);

}  // namespace qdx::core
