// Every text of the upgrade dialog, byte for byte, in one place, marked for
// translation as texts.h says. The captions
// it shares with the main window ("升级", "全选", "反选") are in texts.h, the
// progress cell's words in core/progress_cell, the package check's messages in
// package/, "请选择设备" in model/device_commands.h with the main window's.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/texts.h"
#include "model/device_commands.h"
#include "model/progress_rows.h"

namespace qdx::ui::texts {

inline constexpr const char* kUpgradeCaption = QT_TRANSLATE_NOOP("Orvelle", "设备升级");
inline constexpr std::array<const char*, model::kProgressColumnCount> kProgressCaptions{
    "ID", "NetIpAddr", "DevName", "Percent", "strSoftVer", "ErrorCode"};
// What each column holds, in words, as its header's tooltip (translated in
// the context "Orvelle").
inline constexpr std::array<const char*, model::kProgressColumnCount> kProgressHeaderTips{
    QT_TRANSLATE_NOOP("Orvelle", "行号；勾选的设备在按“升级”后升级"),
    QT_TRANSLATE_NOOP("Orvelle", "设备的IP地址，升级文件发往此地址"),
    QT_TRANSLATE_NOOP("Orvelle", "设备名称"),
    QT_TRANSLATE_NOOP("Orvelle", "升级进度：升级文件发送和设备写入的百分比，或升级结果"),
    QT_TRANSLATE_NOOP("Orvelle", "设备的软件版本；重启检查后为设备现在报告的版本"),
    QT_TRANSLATE_NOOP("Orvelle",
                      "最后报告的状态码：13 成功，-8 设备关闭了连接，-9 60 秒内没有收到数据，"
                      "-10 无法连接设备，其他为设备报告的升级状态；鼠标停在行上可看说明"),
};
inline constexpr const char* kChooseFile = QT_TRANSLATE_NOOP("Orvelle", "选择升级文件");
inline constexpr const char* kBrowse = QT_TRANSLATE_NOOP("Orvelle", "浏览");
inline constexpr const char* kAddHint =
    QT_TRANSLATE_NOOP("Orvelle", "请输入指定IP地址添加到设备列表中");
inline constexpr const char* kAdd = QT_TRANSLATE_NOOP("Orvelle", "添加");
inline constexpr const char* kPackageFilter = QT_TRANSLATE_NOOP("Orvelle", "升级文件(*.bom)");

inline constexpr std::string_view kChooseDevice = model::kMsgSelectDevice;
inline constexpr const char* kPathMissing = QT_TRANSLATE_NOOP("Orvelle", "升级文件路径不存在");
inline constexpr const char* kBadIp = QT_TRANSLATE_NOOP("Orvelle", "输入的ip地址不合法");

// The main list has more rows than the upgrade table's 128 entries.
inline constexpr const char* kRowsLeftOut =
    QT_TRANSLATE_NOOP("Orvelle", "升级列表最多容纳128台设备，其余%1台设备未列入升级列表");
inline QString RowsLeftOut(std::size_t leftOut) {
    return QString::fromStdString(base::TranslatedText(kRowsLeftOut, {std::to_string(leftOut)}));
}

// Ticked rows that share one address: one camera would get the package twice
// and the other none, so nothing starts. Each group names its rows (numbered
// as in the ID column) and the address.
inline constexpr const char* kSharedAddressIntro =
    QT_TRANSLATE_NOOP("Orvelle", "以下勾选的设备IP地址相同，请只勾选其中一台后再升级：");
inline constexpr const char* kSharedRows = QT_TRANSLATE_NOOP("Orvelle", "\n第%1行：%2");
inline constexpr const char* kSharedRowSeparator = QT_TRANSLATE_NOOP("Orvelle", "、");
inline std::string SharedAddresses(
    const std::vector<std::pair<std::vector<std::size_t>, std::string>>& groups) {
    std::string text = base::Translated(kSharedAddressIntro);
    const std::string separator = base::Translated(kSharedRowSeparator);
    for (const auto& [rows, ip] : groups) {
        std::string numbers;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            numbers += (k == 0 ? "" : separator) + std::to_string(rows[k] + 1);
        }
        text += base::TranslatedText(kSharedRows, {numbers, ip});
    }
    return text;
}

// The journal's details of an upgrade: the package by name and size, and
// what the restart check found.
inline std::string PackageName(const std::string& fileName, std::uint64_t bytes) {
    return fileName + "（" + std::to_string(bytes) + " 字节）";
}
inline constexpr const char* kUpgradeSilent = "：60 秒无数据，升级可能仍在进行";
inline constexpr const char* kRestarted = "重启成功，软件版本 ";  // the version follows
inline constexpr const char* kNotRestarted = "重启失败：重启后搜索未见设备";

}  // namespace qdx::ui::texts
