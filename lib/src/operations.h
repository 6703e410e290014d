// The operations behind the request exports. Each is called after the frame has
// found a live context; each returns at once, running its work on workers that
// hold their own reference to the context.
#pragma once

#include "context.h"

namespace qdx {

// discovery.cpp
void RequestMulticastSearch(const ContextPtr& ctx);
void RequestBroadcastSearch(const ContextPtr& ctx);

// commands.cpp
void RequestModify(const ContextPtr& ctx, const DeviceInfo* record, const char* ip);
void RequestReboot(const ContextPtr& ctx, const char* ip);
void RequestReset(const ContextPtr& ctx, const char* ip);
void RequestTimeSync(const ContextPtr& ctx);

// upgrade.cpp
void RequestUpgrade(const ContextPtr& ctx, const char* path, const UpgradeTargetList* targets,
                    UpgradeCallback callback, void* user);
void CleanUpgradeJobs(const ContextPtr& ctx);
// Called by Cleanup after stopRequested is set: stops every job and dispatcher.
void StopUpgradesForCleanup(const ContextPtr& ctx);

}  // namespace qdx
