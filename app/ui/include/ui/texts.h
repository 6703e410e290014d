// Every text of the program's windows, byte for byte, in one place. Each is
// marked for translation where it is defined (QT_TRANSLATE_NOOP, context
// "Orvelle") and translated where it is shown (ui/translation.h's Tr); a text
// with a number or a name in it is a form with %1, %2, … translated whole.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/texts.h"
#include "core/device_rows.h"

namespace qdx::ui::texts {

// Title of message boxes that name no caption of their own.
inline constexpr const char* kProgramName = "Orvelle";

inline constexpr const char* kMainCaption = "Skarvel";
inline constexpr std::array<const char*, core::kColumnCount> kColumnCaptions{
    "ID",
    QT_TRANSLATE_NOOP("Orvelle", "IP地址"),
    QT_TRANSLATE_NOOP("Orvelle", "设备名称"),
    QT_TRANSLATE_NOOP("Orvelle", "默认网关"),
    QT_TRANSLATE_NOOP("Orvelle", "MAC地址"),
    QT_TRANSLATE_NOOP("Orvelle", "序列号"),
    QT_TRANSLATE_NOOP("Orvelle", "硬件版本"),
    QT_TRANSLATE_NOOP("Orvelle", "软件版本")};
inline constexpr const char* kSelectAll = QT_TRANSLATE_NOOP("Orvelle", "全选");
inline constexpr const char* kInvert = QT_TRANSLATE_NOOP("Orvelle", "反选");
inline constexpr const char* kSearch = QT_TRANSLATE_NOOP("Orvelle", "搜索");
inline constexpr const char* kModify = QT_TRANSLATE_NOOP("Orvelle", "修改");
inline constexpr const char* kRestoreSettings = QT_TRANSLATE_NOOP("Orvelle", "恢复设置");
inline constexpr const char* kReboot = QT_TRANSLATE_NOOP("Orvelle", "重启");
inline constexpr const char* kUpgrade = QT_TRANSLATE_NOOP("Orvelle", "升级");
inline constexpr const char* kTimeSync = QT_TRANSLATE_NOOP("Orvelle", "时间同步");
inline constexpr const char* kOpenWebPage = QT_TRANSLATE_NOOP("Orvelle", "打开网页");
inline constexpr const char* kExit = QT_TRANSLATE_NOOP("Orvelle", "退出");
// The window's menu entry that opens the About box.
inline constexpr const char* kAboutMenu = QT_TRANSLATE_NOOP("Orvelle", "关于 Orvelle(&A)...");

inline constexpr const char* kAboutCaption = "About Orvelle";
inline constexpr const char* kAboutVersion = "S_v1.0.5_131227_Beta";
inline constexpr const char* kAboutOk = "sure";

// The window's context menu, beside the About entry.
inline constexpr const char* kBatchMenu = QT_TRANSLATE_NOOP("Orvelle", "批量修改…");
inline constexpr const char* kExportMenu = QT_TRANSLATE_NOOP("Orvelle", "导出列表…");
inline constexpr const char* kJournalMenu = QT_TRANSLATE_NOOP("Orvelle", "操作日志");
inline constexpr const char* kExportCaption = QT_TRANSLATE_NOOP("Orvelle", "导出列表");
inline constexpr const char* kBatchNoneTicked =
    QT_TRANSLATE_NOOP("Orvelle", "请先勾选要批量修改的设备");

// "打开网页" when the browser cannot be started.
inline constexpr const char* kNoBrowser = QT_TRANSLATE_NOOP(
    "Orvelle", "无法启动浏览器“%1”：请安装网页浏览器，或用环境变量 BROWSER 指定浏览器");
inline std::string NoBrowser(const std::string& program) {
    return base::TranslatedText(kNoBrowser, {program});
}

// A request to an address that several listed cameras hold reaches whichever
// of them answers first, or several: asked before it goes out. action names
// the request ("重启", "恢复出厂设置", "升级"); each group is an address and
// the serial numbers listed at it.
using AddressHolders = std::pair<std::string, std::vector<std::string>>;
inline constexpr const char* kSharedAddressLine =
    QT_TRANSLATE_NOOP("Orvelle", "IP地址%1由%2台设备共用：%3\n");
inline constexpr const char* kSharedAddressesAsk =
    QT_TRANSLATE_NOOP("Orvelle", "%1请求发往这些地址，无法确定哪一台设备会收到。确定继续吗？");
inline constexpr const char* kSharedAddressAsk =
    QT_TRANSLATE_NOOP("Orvelle", "%1请求发往这个地址，无法确定哪一台设备会收到。确定继续吗？");
inline std::string SharedAddressQuestion(const std::string& action,
                                         const std::vector<AddressHolders>& groups) {
    std::string text;
    for (const auto& [ip, holders] : groups) {
        std::string names;
        for (const std::string& h : holders) {
            names += (names.empty() ? "" : ", ") + h;
        }
        text +=
            base::TranslatedText(kSharedAddressLine, {ip, std::to_string(holders.size()), names});
    }
    return text + base::TranslatedText(groups.size() > 1 ? kSharedAddressesAsk : kSharedAddressAsk,
                                       {base::Translated(action.c_str())});
}

// An address field whose text the address parser refuses.
inline constexpr const char* kBadAddressField =
    QT_TRANSLATE_NOOP("Orvelle", "%1“%2”不是有效的IP地址：应为四段0到255的十进制数");
inline std::string BadAddressField(std::string_view label, const std::string& text) {
    return base::TranslatedText(kBadAddressField,
                                {base::Translated(std::string(label).c_str()), text});
}

// The parameter dialog; the labels beside its fields are core/param_rules.h's.
inline constexpr const char* kParamCaption = QT_TRANSLATE_NOOP("Orvelle", "参数修改");
inline constexpr const char* kParamModeBox = "Check1";  // cut off by the box's size
inline constexpr const char* kParamConfirm = QT_TRANSLATE_NOOP("Orvelle", "确定");
inline constexpr const char* kParamCancel = QT_TRANSLATE_NOOP("Orvelle", "取消");

// The status line under the list, and the tooltip of a row: the cards a
// search went out of and each camera's local card.
inline constexpr const char* kStatusListed = QT_TRANSLATE_NOOP("Orvelle", "共 %1 台设备");
inline constexpr const char* kStatusCards = QT_TRANSLATE_NOOP("Orvelle", "；已搜索网卡：%1");
inline constexpr const char* kStatusNoCard = QT_TRANSLATE_NOOP("Orvelle", "；除回环外没有网卡");
inline constexpr const char* kStatusPortHeld = QT_TRANSLATE_NOOP(
    "Orvelle", "UDP 端口 60006 被 %1 占用：本次搜索收不到任何设备。请关闭该程序后重新搜索。");
inline constexpr const char* kStatusLost =
    QT_TRANSLATE_NOOP("Orvelle", "；丢失 %1 个应答（接收缓冲区已满）：可能漏掉部分设备");
inline constexpr const char* kRowCard = QT_TRANSLATE_NOOP("Orvelle", "本机网卡：%1");

// The journal's window, and the one box when the journal cannot be written.
inline constexpr const char* kJournalCaption =
    QT_TRANSLATE_NOOP("Orvelle", "操作日志 - ");  // the file's path follows
inline constexpr const char* kJournalEmpty = QT_TRANSLATE_NOOP("Orvelle", "（操作日志为空）");
inline constexpr const char* kJournalUnwritable =
    QT_TRANSLATE_NOOP("Orvelle", "操作日志无法写入（%1），工作照常进行");
inline std::string JournalUnwritable(const std::string& why) {
    return base::TranslatedText(kJournalUnwritable, {why});
}

// The list's export ("导出列表…").
inline constexpr const char* kExportCsvFilter = QT_TRANSLATE_NOOP("Orvelle", "CSV 文件 (*.csv)");
inline constexpr const char* kExportJsonFilter = QT_TRANSLATE_NOOP("Orvelle", "JSON 文件 (*.json)");
inline constexpr const char* kExportFailed = QT_TRANSLATE_NOOP("Orvelle", "导出失败：%1：%2");
inline std::string ExportFailed(const std::string& path, const std::string& why) {
    return base::TranslatedText(kExportFailed, {path, why});
}
inline constexpr const char* kExported = QT_TRANSLATE_NOOP("Orvelle", "已导出 %1 台设备到 %2");
inline std::string Exported(std::size_t cameras, const std::string& path) {
    return base::TranslatedText(kExported, {std::to_string(cameras), path});
}

// What the main window's shared-address questions name as the request.
inline constexpr const char* kActionModify = QT_TRANSLATE_NOOP("Orvelle", "参数修改");
inline constexpr const char* kActionReset = QT_TRANSLATE_NOOP("Orvelle", "恢复出厂设置");

// The journal's details of Orvelle's requests; a second detail is joined to
// the first with the separator. The journal is a record that qdxctl and other
// tools read too: its details stay in the one language they are written in.
inline constexpr const char* kJournalToEveryCamera = "发往所有设备";
inline constexpr const char* kJournalDetailSeparator = "；";
inline std::string SharedBy(const std::string& serials) {
    return "IP地址由 " + serials + " 共用";
}

}  // namespace qdx::ui::texts
