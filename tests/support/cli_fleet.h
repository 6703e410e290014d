// The command-line tests' dealings with a simulated fleet: a text put in a
// record's slot, and what the fleet got (a camera's serial number, the
// requests of a code, every datagram and connection).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qdxnet.h"
#include "sim/fleet.h"
#include "wire/device_info.h"
#include "wire/msg_header.h"

namespace qdx::test {

// Puts text in a record's slot of width bytes, cut to leave its last byte zero.
inline void SetText(char* slot, std::size_t width, const std::string& text) {
    std::memset(slot, 0, width);
    std::memcpy(slot, text.data(), std::min(width - 1, text.size()));
}

inline std::string SerialOf(const sim::Fleet& fleet, std::size_t i) {
    return std::string(wire::SlotText(fleet.Record(i).strSerialNo));
}

// Requests of a code camera i received (a reboot or reset request is two
// datagrams; a modify counts its header only).
inline std::size_t RequestsOf(const sim::Fleet& fleet, std::size_t i, std::uint32_t code) {
    std::size_t n = 0;
    for (const sim::Receipt& r : fleet.Received(i)) {
        if (r.bytes.size() >= 16 && wire::ReadCode(r.bytes.data()) == code) {
            ++n;
        }
    }
    return n;
}

// Modify requests camera i received: multicast headers with code 467 and
// unicast datagrams with code 225.
inline std::size_t ModifyRequests(const sim::Fleet& fleet, std::size_t i) {
    return RequestsOf(fleet, i, MSG_MC_MODIFY) + RequestsOf(fleet, i, MSG_UC_MODIFY);
}

// Modify requests the whole fleet received.
inline std::size_t ModifyRequests(const sim::Fleet& fleet) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        n += ModifyRequests(fleet, i);
    }
    return n;
}

// Datagrams and connections of every kind the fleet received.
inline std::size_t Received(const sim::Fleet& fleet) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        n += fleet.Received(i).size();
    }
    return n;
}

}  // namespace qdx::test
