#include "core/batch_plan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "base/texts.h"
#include "core/camera_address.h"
#include "core/csv.h"
#include "core/gbk_codec.h"
#include "core/param_rules.h"
#include "core/strict_rules.h"
#include "wire/device_info.h"

namespace qdx::core {
namespace {

template <std::size_t N>
std::string Utf8(const char (&slot)[N]) {
    return GbkToUtf8(wire::SlotText(slot));
}

}  // namespace

const char* BatchStateText(BatchState state) {
    switch (state) {
        case BatchState::kPlanned:
            return QDX_TRANSLATE_NOOP("Orvelle", "待发送");
        case BatchState::kSent:
            return QDX_TRANSLATE_NOOP("Orvelle", "已发送");
        case BatchState::kAcknowledged:
            return QDX_TRANSLATE_NOOP("Orvelle", "已应答");
        case BatchState::kConfirmed:
            return QDX_TRANSLATE_NOOP("Orvelle", "已确认");
        case BatchState::kFailed:
            return QDX_TRANSLATE_NOOP("Orvelle", "失败");
    }
    return "";
}

namespace {

// One camera's change to newIp, with what the rules (strict: qdxctl's too)
// and the run's subnet say against it. first: the run's start address.
BatchChange PlanOne(const DeviceInfo& camera, const std::string& newIp,
                    const BatchSettings& settings, bool strict, const std::string& first) {
    BatchChange c;
    c.before = camera;
    c.after = camera;
    c.newIp = newIp;
    ParamEdit e;
    e.ip = c.newIp;
    // Typed addresses go out as their canonical text; one that is not an
    // address is left to the rules to refuse.
    const auto typed = [](const std::string& text) { return CanonicalDotted(text).value_or(text); };
    e.mask = settings.mask.empty() ? Utf8(camera.NetMask) : typed(settings.mask);
    e.gateway = settings.gateway.empty() ? GatewayForAddress(c.newIp, Utf8(camera.NetGateway))
                                         : typed(settings.gateway);
    e.dns1 = Utf8(camera.NetDns1);
    e.dns2 = Utf8(camera.NetDns2);
    e.mac = Utf8(camera.NetMacAddr);
    e.serial = Utf8(camera.strSerialNo);
    if (strict) {
        c.problems = StrictParamProblems(camera, e);
    }
    if (c.problems.empty()) {
        const ConfirmOutcome o = ConfirmParams(c.after, e);
        if (!o.accepted) {
            c.problems = o.messages;
        }
    }
    if (c.problems.empty()) {
        // A run that goes on past its subnet, or onto its gateway, would
        // put cameras where no host of the subnet finds them. A camera
        // kept where it is, with its gateway, is left as it came.
        for (std::string p :
             {OutsideSubnetProblem(c.newIp, first, Utf8(c.after.NetMask)),
              MovedOntoGatewayProblem(Utf8(c.before.NetIpAddr), Utf8(c.before.NetGateway),
                                      Utf8(c.after.NetIpAddr), Utf8(c.after.NetGateway))}) {
            if (!p.empty()) {
                c.problems.push_back(std::move(p));
            }
        }
    }
    c.unchanged = c.problems.empty() && std::memcmp(&c.after, &c.before, sizeof c.after) == 0;
    return c;
}

// Addresses planned twice, addresses listed cameras hold (a camera of the
// plan has left its address once its own change went out before this one),
// serial numbers heard from several MACs.
void MarkConflicts(std::vector<BatchChange>& out, const DeviceRows& listed) {
    std::map<std::string, std::vector<std::string>> planned;  // new address -> serials
    std::map<std::string, std::size_t> order;                 // serial -> its place in the plan
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::string serial = Utf8(out[k].before.strSerialNo);
        planned[out[k].newIp].push_back(serial);
        order.emplace(serial, k);
    }
    // Which row of the list each camera is, for its marks.
    std::map<std::string, std::size_t> rowOf;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        rowOf.emplace(listed[i].texts[kColumnSerial], i);
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        BatchChange& c = out[k];
        const std::string serial = Utf8(c.before.strSerialNo);
        const std::vector<std::string>& same = planned[c.newIp];
        if (same.size() > 1) {
            c.problems.push_back(
                base::TranslatedText(QDX_TRANSLATE_NOOP("Orvelle", "IP地址%1在计划中出现了%2次"),
                                     {c.newIp, std::to_string(same.size())}));
        }
        std::vector<std::string> holders;
        for (const std::string& s : listed.HoldersOf(c.newIp, serial)) {
            // Until its change has gone out both would answer there.
            const auto it = order.find(s);
            if (it == order.end() || it->second >= k || out[it->second].newIp == c.newIp) {
                holders.push_back(s);
            }
        }
        if (!holders.empty()) {
            c.problems.push_back(HeldAddressMessage(c.newIp, holders));
        }
        if (const auto it = rowOf.find(serial); it != rowOf.end()) {
            // Only the other MACs: the row's address group is the plan's to
            // change, and a box on one address would copy it for every row.
            const std::vector<std::string> macs =
                listed.Conflicts().OtherMacs(serial, listed[it->second].texts[kColumnMac]);
            if (!macs.empty()) {
                c.problems.push_back(base::TranslatedText(
                    QDX_TRANSLATE_NOOP("Orvelle", "序列号%1还从MAC地址 %2 应答"),
                    {serial, JoinTexts(macs, ", ")}));
            }
        }
    }
}

}  // namespace

std::vector<BatchChange> PlanBatch(const std::vector<const DeviceInfo*>& cameras,
                                   const BatchSettings& settings, const DeviceRows& listed,
                                   bool strict, std::string* settingsProblem) {
    settingsProblem->clear();
    std::vector<BatchChange> out;
    const std::optional<std::uint32_t> first = ParseDotted(settings.start);
    if (!first) {
        *settingsProblem = base::TranslatedText(
            QDX_TRANSLATE_NOOP("Orvelle", "起始IP地址%1不是点分十进制的地址"), {settings.start});
        return out;
    }
    if (settings.step < 1) {
        *settingsProblem = base::Translated(QDX_TRANSLATE_NOOP("Orvelle", "步长至少为1"));
        return out;
    }
    std::uint64_t ip = *first;
    for (const DeviceInfo* camera : cameras) {
        if (ip > 0xFFFFFFFFu) {
            *settingsProblem =
                base::Translated(QDX_TRANSLATE_NOOP("Orvelle", "地址超出了255.255.255.255"));
            return {};
        }
        out.push_back(PlanOne(*camera, Dotted(static_cast<std::uint32_t>(ip)), settings, strict,
                              Dotted(*first)));
        ip += settings.step;
    }
    MarkConflicts(out, listed);
    return out;
}

bool ConfirmsChange(const BatchChange& c, const DeviceInfo& reply) {
    const auto same = [](const auto& a, const auto& b) {
        return wire::SlotText(a) == wire::SlotText(b);
    };
    return same(reply.strSerialNo, c.after.strSerialNo) &&
           same(reply.NetIpAddr, c.after.NetIpAddr) && same(reply.NetMask, c.after.NetMask) &&
           same(reply.NetGateway, c.after.NetGateway);
}

namespace {

// The header names of each column of a plan, ASCII letters in any case: ours,
// those of the lists 'qdxctl search --csv' and the desktop program export,
// and those of assign's own result.
struct Column {
    std::string PlanRow::*field;
    std::vector<std::string_view> names;
};

const std::vector<Column>& PlanColumns() {
    static const std::vector<Column> columns{
        {&PlanRow::serial, {"serial", "序列号"}}, {&PlanRow::ip, {"ip", "IP地址", "new_ip"}},
        {&PlanRow::mask, {"mask", "子网掩码"}},   {&PlanRow::gateway, {"gateway", "默认网关"}},
        {&PlanRow::name, {"name", "设备名称"}},
    };
    return columns;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string TrimBlanks(std::string_view s) {
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos) {
        return {};
    }
    const std::size_t b = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(a, b - a + 1));
}

// A cell as the user may have seen it in a terminal: what is not printable
// is shown as '?', and long texts are cut.
std::string Quoted(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 60)) {
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
    return "'" + out + (text.size() > 60 ? "...'" : "'");
}

}  // namespace

namespace {

bool BlankRecord(const CsvRecord& r) {
    return std::all_of(r.fields.begin(), r.fields.end(),
                       [](const std::string& f) { return TrimBlanks(f).empty(); });
}

// Where each plan column is in the header's fields; false (with *error) when
// one is named twice.
bool FindColumns(const CsvRecord& header, std::vector<std::optional<std::size_t>>* where,
                 std::string* error) {
    const std::vector<Column>& columns = PlanColumns();
    where->assign(columns.size(), std::nullopt);
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string name = LowerAscii(TrimBlanks(CsvUnguard(header.fields[i])));
        for (std::size_t k = 0; k < columns.size(); ++k) {
            for (std::string_view n : columns[k].names) {
                if (name != LowerAscii(n)) {
                    continue;
                }
                if ((*where)[k]) {
                    *error = std::to_string(header.line) + ": the header names the " +
                             std::string(columns[k].names[0]) + " column twice";
                    return false;
                }
                (*where)[k] = i;
            }
        }
    }
    return true;
}

PlanRow RowOf(const CsvRecord& record, const std::vector<std::optional<std::size_t>>& where) {
    const std::vector<Column>& columns = PlanColumns();
    PlanRow row;
    row.line = record.line;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (!where[k] || *where[k] >= record.fields.size()) {
            continue;
        }
        std::string cell = CsvUnguard(record.fields[*where[k]]);
        // A name is the camera's text as it is; the other cells are
        // serial numbers and addresses, blanks around them no part.
        if (columns[k].field != &PlanRow::name) {
            cell = TrimBlanks(cell);
        }
        if (columns[k].field != &PlanRow::serial && columns[k].field != &PlanRow::name) {
            cell = CanonicalDotted(cell).value_or(cell);
        }
        row.*columns[k].field = std::move(cell);
    }
    return row;
}

}  // namespace

PlanFile ReadPlanCsv(std::string_view text) {
    PlanFile out;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::size_t unclosed = 0;
    std::optional<std::vector<CsvRecord>> records = ReadCsvRecords(text, &unclosed);
    if (!records) {
        out.error = std::to_string(unclosed) + ": a quoted field is not closed";
        return out;
    }
    // The header: the first record that is not blank.
    std::size_t at = 0;
    while (at < records->size() && BlankRecord((*records)[at])) {
        ++at;
    }
    if (at == records->size()) {
        return out;
    }
    const CsvRecord& header = (*records)[at];
    std::vector<std::optional<std::size_t>> where;
    if (!FindColumns(header, &where, &out.error)) {
        return out;
    }
    if (!where[0] || !where[1]) {
        out.error = std::to_string(header.line) +
                    ": the first line must name the columns, serial and ip at least "
                    "(serial,ip[,mask,gateway,name], in any order), not " +
                    Quoted(CsvLine(header.fields));
        return out;
    }
    for (std::size_t r = at + 1; r < records->size(); ++r) {
        const CsvRecord& record = (*records)[r];
        if (BlankRecord(record)) {
            continue;
        }
        PlanRow row = RowOf(record, where);
        if (row.serial.empty() || row.ip.empty()) {
            out.error = std::to_string(record.line) +
                        ": every camera wants a serial number and "
                        "an ip, not " +
                        Quoted(CsvLine(record.fields));
            out.rows.clear();
            return out;
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

std::string WritePlanCsv(const std::vector<PlanRow>& rows) {
    std::string out = CsvLine({"serial", "ip", "mask", "gateway", "name"}) + "\n";
    for (const PlanRow& r : rows) {
        out += CsvLine({r.serial, r.ip, r.mask, r.gateway, r.name}) + "\n";
    }
    return out;
}

MoveOrder OrderMoves(const std::vector<AddressMove>& moves) {
    MoveOrder out;
    const std::size_t n = moves.size();
    // Each address read once: a plan of thousands compares them n x n times.
    std::vector<std::optional<std::uint32_t>> from(n), to(n);
    for (std::size_t k = 0; k < n; ++k) {
        from[k] = ParseDotted(moves[k].from);
        to[k] = ParseDotted(moves[k].to);
    }
    // waits[k]: how many moves out of k's target are still to go.
    std::vector<std::size_t> waits(n, 0);
    std::vector<std::vector<std::size_t>> freed(n);  // j -> the moves that wait for j
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            if (j == k || !to[k]) {
                continue;
            }
            if (from[j] == to[k] && to[j] != from[j]) {
                ++waits[k];
                freed[j].push_back(k);
            }
        }
    }
    std::set<std::size_t> ready;
    for (std::size_t k = 0; k < n; ++k) {
        if (waits[k] == 0) {
            ready.insert(k);
        }
    }
    std::vector<bool> done(n, false);
    while (!ready.empty()) {
        const std::size_t k = *ready.begin();
        ready.erase(ready.begin());
        out.order.push_back(k);
        done[k] = true;
        for (std::size_t w : freed[k]) {
            if (--waits[w] == 0) {
                ready.insert(w);
            }
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (!done[k]) {
            out.blocked.push_back(k);
        }
    }
    return out;
}

}  // namespace qdx::core
