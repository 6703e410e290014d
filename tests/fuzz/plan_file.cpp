// The plan reader of 'qdxctl assign' on any file. What it reads must be a
// plan it can act on (a serial number and an address in every row, addresses
// that parse in their canonical text), and what it reads, written out again
// as CSV, must read back the same. The CSV records under it must survive the
// same round trip, spreadsheet guards and line breaks included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/batch_plan.h"
#include "core/camera_address.h"
#include "core/csv.h"
#include "fuzz_support.h"

namespace {

void CheckRecords(std::string_view text) {
    std::size_t unclosed = 0;
    const auto records = qdx::core::ReadCsvRecords(text, &unclosed);
    if (!records) {
        FUZZ_CHECK(unclosed >= 1);
        return;
    }
    std::string written;
    for (const qdx::core::CsvRecord& r : *records) {
        std::vector<std::string> fields;
        for (const std::string& f : r.fields) {
            fields.push_back(f);
        }
        written += qdx::core::CsvLine(fields) + "\n";
    }
    const auto back = qdx::core::ReadCsvRecords(written, &unclosed);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->size() == records->size());
    for (std::size_t i = 0; i < records->size(); ++i) {
        const std::vector<std::string>& want = (*records)[i].fields;
        const std::vector<std::string>& got = (*back)[i].fields;
        FUZZ_CHECK(got.size() == want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            FUZZ_CHECK(qdx::core::CsvUnguard(got[k]) == want[k]);
        }
    }
}

void CheckPlan(std::string_view text) {
    const qdx::core::PlanFile plan = qdx::core::ReadPlanCsv(text);
    if (!plan.error.empty()) {
        FUZZ_CHECK(plan.rows.empty());
        return;
    }
    for (const qdx::core::PlanRow& r : plan.rows) {
        FUZZ_CHECK(!r.serial.empty() && !r.ip.empty());
        for (const std::string* a : {&r.ip, &r.mask, &r.gateway}) {
            if (const auto value = qdx::core::ParseDotted(*a)) {
                FUZZ_CHECK(*a == qdx::core::Dotted(*value));
            }
        }
    }
    const qdx::core::PlanFile back = qdx::core::ReadPlanCsv(qdx::core::WritePlanCsv(plan.rows));
    FUZZ_CHECK(back.error.empty());
    FUZZ_CHECK(back.rows == plan.rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto copy = qdx::fuzz::HeapCopy(data, size);
    const std::string_view text(copy.get(), size);
    CheckRecords(text);
    CheckPlan(text);
    return 0;
}
