// What the fault campaigns share: their settings, the table of results they
// print, the library's pace (time divisor and a clock that runs as fast), event
// and upgrade logs that notice a late report, contexts whose every worker is
// waited for, and the cameras in the second namespace for the broadcast search.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context.h"
#include "event_recorder.h"
#include "qdxnet.h"
#include "sim/fleet.h"
#include "upgrade_recorder.h"

namespace qdx::camp {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// ---- Settings ----

struct Settings {
    // The Cleanup campaign's iterations; the other campaigns scale from it
    // (100: the short run of ctest, 1000: ./dev campaign).
    int iterations = 100;
    // Seed of every random choice; an iteration's own generator is seeded from
    // it and the iteration's number, so one iteration can be run again alone.
    std::uint32_t seed = 1;
    // >= 0: run only this iteration of the Cleanup campaign.
    int only = -1;
};
// From QDX_CAMPAIGN_ITERATIONS, QDX_CAMPAIGN_SEED and QDX_CAMPAIGN_ONLY.
const Settings& TheSettings();

// ---- The table of results ----

struct Row {
    std::string campaign;
    long iterations = 0;
    std::string faults;    // what was injected
    std::string expected;  // the events the protocol calls for
    std::string seen;      // the events that came
    long lost = 0;   // cameras not listed, package bytes not delivered, events lost or doubled
    bool ok = true;  // seen as expected and nothing lost
};

// Adds a row (thread-safe); printed at the end of the run, and appended as
// tab-separated lines to $QDX_CAMPAIGN_TABLE when it is set.
void AddRow(Row row);
void PrintTable();

// ---- The library's pace ----

// Every wait of the library divided by divisor, and the clock it reads (for
// the search's quiet end) running divisor times as fast, continuously.
void SetPace(std::uint32_t divisor);
void ResetPace();
// Moves that clock on by whole seconds at once.
void AdvancePacedClock(int seconds);

// ---- Waiting ----

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s);

// Camera i has recorded and dealt with every datagram sent to its port before
// the call: a one-byte datagram sent behind them (on loopback a datagram is
// queued at the receiver as it is sent, in order) has come out of its queue,
// and the camera has done what each one asked. A camera records a datagram
// before it acts on it, so what it counts or holds can be read then.
bool Drained(const sim::Fleet& fleet, std::size_t i, std::uint16_t port,
             std::chrono::milliseconds limit = 30s);

// ---- Logs ----

// Every EventCallback call; an event's data: the record of 450/210, the 16
// bytes of a command event, else empty.
using Event = test::RecordedEvent;
using EventLog = test::EventRecorder;

// Every UpgradeCallback call (tests/support/upgrade_recorder.h).
using Report = test::Report;
using UpgradeLog = test::Recorder;

// ---- Contexts ----

// A context of its own. End() cleans it up, closes the logs given and waits
// until the last worker has let go of the context: no worker outlives it.
class Context {
  public:
    explicit Context(EventLog* log);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    SearchContext* handle() const { return handle_; }
    const ContextPtr& state() const { return state_; }
    // Cleanup; then the event log is closed. True when every worker has gone
    // within the limit.
    bool End(UpgradeLog* upgrades = nullptr, std::chrono::milliseconds limit = 30s);

  private:
    EventLog* log_;
    SearchContext* handle_ = nullptr;
    ContextPtr state_;
};

// ---- Faults ----

// Every fault mode of the simulated cameras, each once with a name: the rows
// of the fault matrix, and what the Cleanup campaign picks from.
struct NamedFault {
    std::string name;
    sim::Faults faults;
};
const std::vector<NamedFault>& FaultCatalogue();

// A reply from "another address" leaves from here in this namespace.
inline constexpr const char* kOtherLoopbackIp = "127.0.1.200";

// ---- Cameras ----

// The simulated cameras in this process's namespace (loopback, 127.0.1.1 on).
std::vector<sim::CameraSetup> LoopbackCameras(std::size_t n);

// The cameras of the second namespace, for the broadcast search, whose socket
// binds port 60011 without the reuse option. Made by main before any thread
// starts; null if it could not be.
class BroadcastCameras {
  public:
    static constexpr std::size_t kCount = 3;
    // Gives every camera there the faults of FaultCatalogue()[index] (a reply
    // from another address leaves from another camera's); true when done.
    bool SetFaults(std::size_t index) const;
    // What the cameras there report, as this process made them.
    static std::vector<sim::CameraSetup> Setups();
};
const BroadcastCameras* TheBroadcastCameras();
// Called by main.
void StartBroadcastCameras();
void StopBroadcastCameras();

// "a, b, c" of the texts.
std::string Join(const std::vector<std::string>& parts, const std::string& sep = ", ");
// "466×1 470×2" of the counts by code, in code order.
std::string CountsText(const std::map<std::string, long>& counts);

}  // namespace qdx::camp
