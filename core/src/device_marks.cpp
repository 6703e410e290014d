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

const std::vector<std::string>& ConflictIndex::MembersAt(std::string_view ip) const {
    static const std::vector<std::string> kNone;
    const auto it = ipSerials_.find(std::string(ip));
    return it == ipSerials_.end() ? kNone : it->second;
}

std::vector<std::string> ConflictIndex::HoldersOf(std::string_view ip,
                                                  std::string_view exceptSerial) const {
    std::vector<std::string> out;
    bool skipped = false;
    for (const std::string& s : MembersAt(ip)) {
        // One row of its own serial is the camera itself; a second one is not.
        if (s == exceptSerial && !skipped) {
            skipped = true;
            continue;
        }
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> ConflictIndex::OtherMacs(std::string_view serial,
                                                  std::string_view mac) const {
    std::vector<std::string> out;
    if (const auto it = serialMacs_.find(std::string(serial)); it != serialMacs_.end()) {
        for (const std::string& other : it->second) {
            if (other != mac) {
                out.push_back(other);
            }
        }
    }
    return out;
}

RowMarks ConflictIndex::MarksOf(std::string_view ip, std::string_view serial,
                                std::string_view mac) const {
    RowMarks m;
    const std::vector<std::string>& members = MembersAt(ip);
    if (!ip.empty() && members.size() > 1) {
        m.group = std::string(ip);
        m.groupSize = members.size();
        // The first few others only: a row of a box of thousands would
        // otherwise carry the whole box.
        bool skipped = false;
        for (const std::string& s : members) {
            if (m.sameIp.size() == kNamedPeers) {
                break;
            }
            if (s == serial && !skipped) {
                skipped = true;
                continue;
            }
            m.sameIp.push_back(s);
        }
    }
    m.otherMacs = OtherMacs(serial, mac);
    return m;
}

const std::vector<std::string>* MemberLists::Take(const RowMarks& marks) {
    if (marks.group.empty() || !listed_.insert(marks.group).second) {
        return nullptr;
    }
    return &index_.MembersAt(marks.group);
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
    if (!marks.group.empty()) {
        const std::size_t rest = marks.UnnamedPeers();
        if (rest == 0) {
            out += base::TranslatedText(
                QDX_TRANSLATE_NOOP("Orvelle", "IP地址冲突：与 %1 使用同一IP地址"),
                {JoinTexts(marks.sameIp, ", ")});
        } else {
            out += base::TranslatedText(
                QDX_TRANSLATE_NOOP("Orvelle",
                                   "IP地址冲突：与 %1 及另外 %2 台设备（共 %3 台） 使用同一IP地址"),
                {JoinTexts(marks.sameIp, ", "), std::to_string(rest),
                 std::to_string(marks.groupSize)});
        }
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

std::vector<std::string> ExportedGroupHeaders() {
    return {"冲突组", "冲突组设备数", "冲突组成员"};
}

std::vector<std::string> ExportedGroup(const RowMarks& marks,
                                       const std::vector<std::string>* members) {
    return {marks.group, std::to_string(marks.groupSize),
            members != nullptr ? JoinTexts(*members, " ") : std::string()};
}

std::string HeldAddressMessage(std::string_view ip, const std::vector<std::string>& holders) {
    return base::TranslatedText(QDX_TRANSLATE_NOOP("Orvelle", "IP地址%1已被设备 %2 使用"),
                                {ip, JoinTexts(holders, ", ")});
}

}  // namespace qdx::core
