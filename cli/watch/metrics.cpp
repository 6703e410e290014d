#include "watch/metrics.h"

#include <cstdio>

#include "core/utf8_text.h"

namespace qdx::cli::watch {
namespace {

void Header(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

std::string Label(const char* name, std::string_view value) {
    return std::string(name) + "=\"" + LabelValue(value) + "\"";
}

std::string Number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

void Cameras(std::string& out, const WatchState& state) {
    Header(out, "qdx_camera_up", "gauge",
           "1 while the camera answers the searches, 0 once it has not for --vanish-after "
           "searches.");
    for (const auto& [serial, c] : state.cameras) {
        out += "qdx_camera_up{" + Label("serial", serial) + "} " + (c.gone ? "0" : "1") + "\n";
    }
    Header(out, "qdx_camera_info", "gauge", "The camera's record as the last search heard it.");
    for (const auto& [serial, c] : state.cameras) {
        const Sighting& s = c.last;
        out += "qdx_camera_info{" + Label("serial", serial) + "," + Label("ip", s.ip) + "," +
               Label("mac", s.mac) + "," + Label("name", s.name) + "," +
               Label("hardware", s.hardware) + "," + Label("software", s.software) + "," +
               Label("card", s.card) + "} 1\n";
    }
    Header(out, "qdx_camera_last_seen_timestamp_seconds", "gauge",
           "When a search last heard the camera, in seconds since 1970.");
    for (const auto& [serial, c] : state.cameras) {
        out += "qdx_camera_last_seen_timestamp_seconds{" + Label("serial", serial) + "} " +
               std::to_string(c.lastSeen) + "\n";
    }
    std::size_t up = 0;
    for (const auto& [serial, c] : state.cameras) {
        up += c.gone ? 0 : 1;
    }
    Header(out, "qdx_cameras", "gauge", "Cameras that answer the searches.");
    out += "qdx_cameras " + std::to_string(up) + "\n";
}

void Conflicts(std::string& out, const WatchState& state) {
    std::size_t shared = 0, macs = 0;
    for (const auto& [id, c] : state.conflicts) {
        (c.kind == kSharedAddress ? shared : macs) += 1;
    }
    Header(out, "qdx_conflicts", "gauge",
           "Conflicts the searches show: addresses several cameras hold, serial numbers heard "
           "from several MACs.");
    out += "qdx_conflicts{kind=\"shared_address\"} " + std::to_string(shared) + "\n";
    out += "qdx_conflicts{kind=\"serial_macs\"} " + std::to_string(macs) + "\n";
}

void Searches(std::string& out, const SearchStats& s) {
    Header(out, "qdx_search_duration_seconds", "gauge", "How long the last search took.");
    out += "qdx_search_duration_seconds " + Number(s.lastDuration) + "\n";
    Header(out, "qdx_search_replies_lost_total", "counter",
           "Search replies the kernel dropped before the watch read them.");
    out += "qdx_search_replies_lost_total " + std::to_string(s.repliesLost) + "\n";
    Header(out, "qdx_searches_total", "counter", "Searches by outcome.");
    out += "qdx_searches_total{outcome=\"ok\"} " + std::to_string(s.ok) + "\n";
    out += "qdx_searches_total{outcome=\"port_held\"} " + std::to_string(s.portHeld) + "\n";
    out += "qdx_searches_total{outcome=\"failed\"} " + std::to_string(s.failed) + "\n";
    Header(out, "qdx_inventory_write_failures_total", "counter",
           "Searches the inventory could not write (a full disk); each is taken in again by "
           "the next.");
    out += "qdx_inventory_write_failures_total " + std::to_string(s.inventoryWriteFailures) + "\n";
}

}  // namespace

std::string LabelValue(std::string_view utf8) {
    std::string out;
    for (char ch : core::ValidUtf8(utf8)) {
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

std::string MetricsText(const WatchState& state, const SearchStats& stats) {
    std::string out;
    Cameras(out, state);
    Conflicts(out, state);
    Searches(out, stats);
    return out;
}

}  // namespace qdx::cli::watch
