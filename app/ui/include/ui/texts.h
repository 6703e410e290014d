// Every text of the program's windows, byte for byte, in one place.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/device_rows.h"

namespace qdx::ui::texts {

// Title of message boxes that name no caption of their own.
inline constexpr const char* kProgramName = "Orvelle";

inline constexpr const char* kMainCaption = "Skarvel";
inline constexpr std::array<const char*, core::kColumnCount> kColumnCaptions{
    "ID", "IP地址", "设备名称", "默认网关", "MAC地址", "序列号", "硬件版本", "软件版本"};
inline constexpr const char* kSelectAll = "全选";
inline constexpr const char* kInvert = "反选";
inline constexpr const char* kSearch = "搜索";
inline constexpr const char* kModify = "修改";
inline constexpr const char* kRestoreSettings = "恢复设置";
inline constexpr const char* kReboot = "重启";
inline constexpr const char* kUpgrade = "升级";
inline constexpr const char* kTimeSync = "时间同步";
inline constexpr const char* kOpenWebPage = "打开网页";
inline constexpr const char* kExit = "退出";
// The window's menu entry that opens the About box.
inline constexpr const char* kAboutMenu = "关于 Orvelle(&A)...";

inline constexpr const char* kAboutCaption = "About Orvelle";
inline constexpr const char* kAboutVersion = "S_v1.0.5_131227_Beta";
inline constexpr const char* kAboutOk = "sure";

// The window's context menu, beside the About entry.
inline constexpr const char* kBatchMenu = "批量修改…";
inline constexpr const char* kExportMenu = "导出列表…";
inline constexpr const char* kJournalMenu = "操作日志";
inline constexpr const char* kExportCaption = "导出列表";
inline constexpr const char* kBatchNoneTicked = "请先勾选要批量修改的设备";

// "打开网页" when the browser cannot be started.
inline std::string NoBrowser(const std::string& program) {
    return "无法启动浏览器“" + program + "”：请安装网页浏览器，或用环境变量 BROWSER 指定浏览器";
}

// A request to an address that several listed cameras hold reaches whichever
// of them answers first, or several: asked before it goes out. action names
// the request ("重启", "恢复出厂设置", "升级"); each group is an address and
// the serial numbers listed at it.
using AddressHolders = std::pair<std::string, std::vector<std::string>>;
inline std::string SharedAddressQuestion(const std::string& action,
                                         const std::vector<AddressHolders>& groups) {
    std::string text;
    for (const auto& [ip, holders] : groups) {
        std::string names;
        for (const std::string& h : holders) {
            names += (names.empty() ? "" : ", ") + h;
        }
        text +=
            "IP地址" + ip + "由" + std::to_string(holders.size()) + "台设备共用：" + names + "\n";
    }
    return text + action + (groups.size() > 1 ? "请求发往这些地址" : "请求发往这个地址") +
           "，无法确定哪一台设备会收到。确定继续吗？";
}

// An address field whose text the address parser refuses.
inline std::string BadAddressField(std::string_view label, const std::string& text) {
    return std::string(label) + "“" + text + "”不是有效的IP地址：应为四段0到255的十进制数";
}

// The parameter dialog; the labels beside its fields are core/param_rules.h's.
inline constexpr const char* kParamCaption = "参数修改";
inline constexpr const char* kParamModeBox = "Check1";  // cut off by the box's size
inline constexpr const char* kParamConfirm = "确定";
inline constexpr const char* kParamCancel = "取消";

// The status line under the list, and the tooltip of a row: the cards a
// search went out of and each camera's local card.
inline constexpr const char* kStatusListed = "共 %1 台设备";
inline constexpr const char* kStatusCards = "；已搜索网卡：%1";
inline constexpr const char* kStatusNoCard = "；除回环外没有网卡";
inline constexpr const char* kStatusPortHeld =
    "UDP 端口 60006 被 %1 占用：本次搜索收不到任何设备。请关闭该程序后重新搜索。";
inline constexpr const char* kStatusLost = "；丢失 %1 个应答（接收缓冲区已满）：可能漏掉部分设备";
inline constexpr const char* kRowCard = "本机网卡：%1";

// The journal's window, and the one box when the journal cannot be written.
inline constexpr const char* kJournalCaption = "操作日志 - ";  // the file's path follows
inline constexpr const char* kJournalEmpty = "（操作日志为空）";
inline std::string JournalUnwritable(const std::string& why) {
    return "操作日志无法写入（" + why + "），工作照常进行";
}

// The list's export ("导出列表…").
inline constexpr const char* kExportCsvFilter = "CSV 文件 (*.csv)";
inline constexpr const char* kExportJsonFilter = "JSON 文件 (*.json)";
inline std::string ExportFailed(const std::string& path, const std::string& why) {
    return "导出失败：" + path + "：" + why;
}
inline std::string Exported(std::size_t cameras, const std::string& path) {
    return "已导出 " + std::to_string(cameras) + " 台设备到 " + path;
}

// What the main window's shared-address questions name as the request.
inline constexpr const char* kActionModify = "参数修改";
inline constexpr const char* kActionReset = "恢复出厂设置";

// The journal's details of Orvelle's requests; a second detail is joined to
// the first with the separator.
inline constexpr const char* kJournalToEveryCamera = "发往所有设备";
inline constexpr const char* kJournalDetailSeparator = "；";
inline std::string SharedBy(const std::string& serials) {
    return "IP地址由 " + serials + " 共用";
}

}  // namespace qdx::ui::texts
