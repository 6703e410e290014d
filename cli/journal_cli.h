// qdxctl's entries in the journal of changes (core/journal.h).
#pragma once

#include <string>

#include "qdxnet.h"

namespace qdx::cli {

// A change of settings: the camera's record before and the one sent.
void JournalChange(const char* action, const DeviceInfo& before, const DeviceInfo& after,
                   const std::string& outcome, const std::string& detail = {});
// A command to one camera (reboot, reset, time sync, upgrade); serial and mac
// may be empty where they are not known.
void JournalCommand(const char* action, const std::string& ip, const std::string& serial,
                    const std::string& mac, const std::string& outcome,
                    const std::string& detail = {});

}  // namespace qdx::cli
