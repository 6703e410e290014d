// What tests build their inputs from: the 16-byte header of a code, and sample
// camera records with the fields a test names (every other byte zero).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "wire/device_info.h"

namespace qdx::test {

using Bytes = std::vector<std::uint8_t>;

// The header of a datagram: magic, code, param, length.
Bytes Header(std::uint32_t code, std::int32_t param = 0, std::uint32_t length = 0);

// The fields of a sample record; an empty text leaves its slot zero. Texts go
// in as they are (a GBK text as its GBK bytes).
struct RecordFields {
    std::string_view ip = {};
    std::string_view serial = {};
    std::string_view name = {};
    std::string_view gateway = {};
    std::string_view mask = {};
    std::string_view mac = {};
    std::string_view dns1 = {};
    std::string_view dns2 = {};
    std::string_view hardVer = {};
    std::string_view softVer = {};
    std::optional<std::int32_t> webPort = {};
};

// Throws std::invalid_argument when a text does not fit its slot.
DeviceInfo SampleRecord(const RecordFields& fields);

}  // namespace qdx::test
