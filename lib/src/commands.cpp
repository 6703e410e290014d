#include "operations.h"

namespace qdx {

// Not yet built: the requests are accepted and nothing is sent or reported.
void RequestModify(const ContextPtr&, const DeviceInfo*, const char*) {}
void RequestReboot(const ContextPtr&, const char*) {}
void RequestReset(const ContextPtr&, const char*) {}
void RequestTimeSync(const ContextPtr&) {}

}  // namespace qdx
