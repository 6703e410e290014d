#include "core/device_marks.h"

#include <algorithm>

#include "base/texts.h"

namespace qdx::core {

void ConflictIndex::AddRow(std::string_view ip, std::string_view serial) {
    ipSerials_[std::string(ip)].emplace_back(serial);
}

void ConflictIndex::Heard(std::string_view serial, std::string_view mac) {
    std::vector<std::string>& macs = serialMacs_[std::string(serial)];
    if (std::find(macs.begin(), macs.end(), mac) == macs.end()) {
        macs.emplace_back(mac);
    }
}

void ConflictIndex::Clear() {
    ipSerials_.clear();
    serialMacs_.clear();
}

std::vector<std::string> ConflictIndex::HoldersOf(std::string_view ip,
                                                  std::string_view exceptSerial) const {
    std::vector<std::string> out;
    const auto it = ipSerials_.find(std::string(ip));
    if (it == ipSerials_.end()) {
        return out;
    }
    bool skipped = false;
    for (const std::string& s : it->second) {
        // One row of its own serial is the camera itself; a second one is not.
        if (s == exceptSerial && !skipped) {
            skipped = true;
            continue;
        }
        out.push_back(s);
    }
    return out;
}

RowMarks ConflictIndex::MarksOf(std::string_view ip, std::string_view serial,
                                std::string_view mac) const {
    RowMarks m;
    if (!ip.empty()) {
        m.sameIp = HoldersOf(ip, serial);
    }
    if (const auto it = serialMacs_.find(std::string(serial)); it != serialMacs_.end()) {
        for (const std::string& other : it->second) {
            if (other != mac) {
                m.otherMacs.push_back(other);
            }
        }
    }
    return m;
}

std::string JoinTexts(const std::vector<std::string>& texts, std::string_view between) {
    std::string out;
    for (const std::string& t : texts) {
        if (!out.empty()) {
            out += between;
        }
        out += t;
    }
    return out;
}

std::string MarksTooltip(const RowMarks& marks) {
    std::string out;
    if (!marks.sameIp.empty()) {
        out +=
            base::TranslatedText(QDX_TRANSLATE_NOOP("Orvelle", "IP地址冲突：与 %1 使用同一IP地址"),
                                 {JoinTexts(marks.sameIp, ", ")});
    }
    if (!marks.otherMacs.empty()) {
        if (!out.empty()) {
            out += "\n";
        }
        out += base::TranslatedText(
            QDX_TRANSLATE_NOOP("Orvelle", "序列号重复：此序列号还从MAC地址 %1 应答"),
            {JoinTexts(marks.otherMacs, ", ")});
    }
    return out;
}

std::vector<std::string> ExportedMarkHeaders() {
    return {"IP冲突", "序列号重复"};  // an export's headers: the file's format, not translated
}

std::vector<std::string> ExportedMarks(const RowMarks& marks) {
    return {JoinTexts(marks.sameIp, " "), JoinTexts(marks.otherMacs, " ")};
}

std::string HeldAddressMessage(std::string_view ip, const std::vector<std::string>& holders) {
    return base::TranslatedText(QDX_TRANSLATE_NOOP("Orvelle", "IP地址%1已被设备 %2 使用"),
                                {ip, JoinTexts(holders, ", ")});
}

}  // namespace qdx::core
