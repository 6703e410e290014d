#include "model/progress_rows.h"

#include <algorithm>
#include <utility>

#include "core/gbk_codec.h"
#include "core/ip_text.h"
#include "wire/device_info.h"

namespace qdx::model {

std::size_t ProgressRows::AddRow(std::string ip, std::string name, std::string softVer) {
    const std::size_t n = rows_.size();
    ProgressRow row;
    row.texts[kProgressId] = std::to_string(n + 1);
    row.texts[kProgressIp] = std::move(ip);
    row.texts[kProgressName] = std::move(name);
    row.texts[kProgressSoftVer] = std::move(softVer);
    rows_.push_back(std::move(row));
    return n;
}

void ProgressRows::AddTable(const UpgradeDeviceTable& table) {
    const std::size_t n = UpgradeTableLength(table);
    for (std::size_t i = 0; i < n; ++i) {
        const UpgradeDevice& d = table[i];
        AddRow(core::GbkToUtf8(wire::SlotText(d.NetIpAddr)),
               core::GbkToUtf8(wire::SlotText(d.DevName)),
               core::GbkToUtf8(wire::SlotText(d.strSoftVer)));
    }
}

void ProgressRows::SetAllTicks(bool ticked) {
    for (ProgressRow& row : rows_) {
        row.ticked = ticked;
    }
}

void ProgressRows::InvertTicks() {
    for (ProgressRow& row : rows_) {
        row.ticked = !row.ticked;
    }
}

std::vector<std::size_t> ProgressRows::TickedRows() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].ticked) {
            out.push_back(i);
        }
    }
    return out;
}

bool ProgressRows::SetProgress(const core::UpgradeReport& report) {
    if (report.rowIndex < 0 || static_cast<std::size_t>(report.rowIndex) >= rows_.size()) {
        return false;
    }
    ProgressRow& row = rows_[static_cast<std::size_t>(report.rowIndex)];
    row.value = report.value;
    row.texts[kProgressErrorCode] = std::to_string(report.code);
    row.code = report.code;
    return true;
}

std::vector<std::size_t> ProgressRows::MarkRestarts(const std::vector<std::string>& heard) {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        ProgressRow& row = rows_[i];
        if (!row.target || row.value != UPG_DONE) {
            continue;
        }
        const bool back =
            std::find(heard.begin(), heard.end(), row.texts[kProgressIp]) != heard.end();
        row.value = back ? UPG_REBOOTED : UPG_REBOOT_FAILED;
        changed.push_back(i);
    }
    return changed;
}

std::vector<std::size_t> ProgressRows::MarkRestarts(const std::vector<HeardCamera>& heard) {
    std::vector<std::string> ips;
    ips.reserve(heard.size());
    for (const HeardCamera& c : heard) {
        ips.push_back(c.ip);
    }
    const std::vector<std::size_t> changed = MarkRestarts(ips);
    for (std::size_t i : changed) {
        ProgressRow& row = rows_[i];
        if (row.value != UPG_REBOOTED) {
            continue;
        }
        for (auto c = heard.rbegin(); c != heard.rend(); ++c) {
            if (c->ip == row.texts[kProgressIp]) {
                row.texts[kProgressSoftVer] = core::GbkToUtf8(c->softVer);
                break;
            }
        }
    }
    return changed;
}

ReportOutcome ApplyUpgradeReport(ProgressRows& rows, const core::UpgradeReport& report,
                                 int& finishedCount, int targetCount) {
    ReportOutcome out;
    if (!rows.SetProgress(report)) {
        return out;
    }
    out.applied = true;
    if (report.value == UPG_FAILED || report.value == UPG_DONE) {
        ++finishedCount;
    }
    out.enableButton = finishedCount == targetCount;
    out.upgraded = report.value == UPG_DONE;
    return out;
}

bool CanAddDevice(std::string_view text) {
    // "0.0.0.0" has no letters, so ignoring their case changes nothing.
    if (text.empty() || text == "0.0.0.0") {
        return false;
    }
    const std::string terminated(text);
    return core::IsValidIpText(terminated.c_str());
}

RebootTickAction OnRebootTick(std::uint32_t& ticks) {
    RebootTickAction action;
    action.search = ticks == kRebootSearchTick;
    action.verdict = ticks == kRebootVerdictTick;
    ++ticks;
    if (ticks > kRebootVerdictTick) {
        ticks = 0;
    }
    return action;
}

}  // namespace qdx::model
