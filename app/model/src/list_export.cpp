#include "model/list_export.h"

#include <cstdio>
#include <vector>

#include "core/csv.h"
#include "core/gbk_codec.h"
#include "core/utf8_text.h"
#include "wire/device_info.h"

namespace qdx::model {
namespace {

// Record fields the list does not show, exported after its columns.
struct Extra {
    std::string mask, dns1, dns2, webPort;
};

Extra ExtraOf(const core::DeviceRow& row) {
    if (!row.record) {
        return {};
    }
    const DeviceInfo& r = *row.record;
    return {core::GbkToUtf8(wire::SlotText(r.NetMask)), core::GbkToUtf8(wire::SlotText(r.NetDns1)),
            core::GbkToUtf8(wire::SlotText(r.NetDns2)), std::to_string(wire::WebPort(r))};
}

std::string CsvRow(const std::vector<std::string>& cells) {
    return core::CsvLine(cells) + "\r\n";
}

std::string JsonArray(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i > 0 ? "," : "") + JsonQuoted(values[i]);
    }
    return out + "]";
}

// A row's marks as JSON members: the first few others of its address group
// and the group's size on every row, the whole group once, on its first row.
std::string MarksJson(const core::RowMarks& m, core::MemberLists& members) {
    std::string out = ",\"same_ip\":" + JsonArray(m.sameIp) +
                      ",\"other_macs\":" + JsonArray(m.otherMacs) +
                      ",\"conflict_group\":" + JsonQuoted(m.group) +
                      ",\"group_size\":" + std::to_string(m.groupSize);
    if (const std::vector<std::string>* all = members.Take(m)) {
        out += ",\"group_members\":" + JsonArray(*all);
    }
    return out;
}

// The list's own captions, in column order.
constexpr const char* kCaptions[core::kColumnCount] = {"ID",      "IP地址", "设备名称", "默认网关",
                                                       "MAC地址", "序列号", "硬件版本", "软件版本"};
constexpr const char* kJsonKeys[core::kColumnCount] = {"id",  "ip",     "name",     "gateway",
                                                       "mac", "serial", "hardware", "software"};

}  // namespace

std::string JsonQuoted(std::string_view s) {
    return core::JsonString(s);
}

std::string ExportCsv(const core::DeviceRows& rows) {
    std::string out = "\xEF\xBB\xBF";  // the byte-order mark
    std::vector<std::string> header(std::begin(kCaptions), std::end(kCaptions));
    for (const char* h : {"子网掩码", "首选DNS", "备用DNS", "网页端口"}) {
        header.emplace_back(h);
    }
    for (const auto& headers : {core::ExportedGroupHeaders(), core::ExportedMarkHeaders()}) {
        header.insert(header.end(), headers.begin(), headers.end());
    }
    out += CsvRow(header);
    core::MemberLists members(rows.Conflicts());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const core::DeviceRow& row = rows[i];
        std::vector<std::string> cells(row.texts.begin(), row.texts.end());
        const Extra e = ExtraOf(row);
        for (const std::string* x : {&e.mask, &e.dns1, &e.dns2, &e.webPort}) {
            cells.push_back(*x);
        }
        const core::RowMarks marks = rows.MarksOf(i);
        for (const auto& more :
             {core::ExportedGroup(marks, members.Take(marks)), core::ExportedMarks(marks)}) {
            cells.insert(cells.end(), more.begin(), more.end());
        }
        out += CsvRow(cells);
    }
    return out;
}

std::string ExportJson(const core::DeviceRows& rows) {
    std::string out = "[\n";
    core::MemberLists members(rows.Conflicts());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const core::DeviceRow& row = rows[i];
        std::string line = "{";
        for (int c = 0; c < core::kColumnCount; ++c) {
            line += (c > 0 ? "," : "") + JsonQuoted(kJsonKeys[c]) + ":" +
                    JsonQuoted(row.texts[static_cast<std::size_t>(c)]);
        }
        const Extra e = ExtraOf(row);
        line += ",\"mask\":" + JsonQuoted(e.mask) + ",\"dns1\":" + JsonQuoted(e.dns1) +
                ",\"dns2\":" + JsonQuoted(e.dns2) +
                ",\"web_port\":" + (e.webPort.empty() ? std::string("null") : e.webPort);
        line += MarksJson(rows.MarksOf(i), members);
        out += "  " + line + "}" + (i + 1 < rows.size() ? "," : "") + "\n";
    }
    return out + "]\n";
}

}  // namespace qdx::model
