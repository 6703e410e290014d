// The texts of the main window's menu bar and filter box, of the journal's
// table and of the status line's counts. Each is marked for Qt's translation
// tools in the windows' one context "Orvelle", and shown through Tr(); a text
// with a number or a name in it is one form with %1, %2.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

namespace qdx::ui::texts {

// A marked text in the language the program speaks: the installed
// translation, or the text itself.
inline QString Tr(const char* text) {
    return QCoreApplication::translate("Orvelle", text);
}

// The menu bar over the list.
inline constexpr const char* kMenuDevices = QT_TRANSLATE_NOOP("Orvelle", "设备(&D)");
inline constexpr const char* kMenuList = QT_TRANSLATE_NOOP("Orvelle", "列表(&L)");
inline constexpr const char* kMenuHelp = QT_TRANSLATE_NOOP("Orvelle", "帮助(&H)");
inline constexpr const char* kFilterLabel = QT_TRANSLATE_NOOP("Orvelle", "筛选：");
inline constexpr const char* kFilterHint =
    QT_TRANSLATE_NOOP("Orvelle", "序列号、IP地址、名称、MAC地址或版本的一部分");
// The status line: what the list holds and the rows that need a look.
inline constexpr const char* kStatusShown = QT_TRANSLATE_NOOP("Orvelle", "；筛选后显示 %1 台");
inline constexpr const char* kStatusConflicts = QT_TRANSLATE_NOOP("Orvelle", "；%1 台冲突");
inline constexpr const char* kStatusOutside = QT_TRANSLATE_NOOP("Orvelle", "；%1 台不在本机网段");
inline constexpr const char* kStatusStale =
    QT_TRANSLATE_NOOP("Orvelle", "；批量修改后尚未重新搜索");
// An export while the list still shows the addresses from before a batch change.
inline constexpr const char* kExportStale = QT_TRANSLATE_NOOP(
    "Orvelle",
    "批量修改后列表尚未重新搜索，列表中仍是修改前的地址。\n请先点“搜索”刷新列表。仍要导出吗？");

// The journal's window.
inline constexpr const char* kJournalCamera = QT_TRANSLATE_NOOP("Orvelle", "设备：");
inline constexpr const char* kJournalCameraHint =
    QT_TRANSLATE_NOOP("Orvelle", "序列号、MAC地址或IP地址的一部分");
inline constexpr const char* kJournalTime = QT_TRANSLATE_NOOP("Orvelle", "时间从");
inline constexpr const char* kJournalUntil = QT_TRANSLATE_NOOP("Orvelle", "到");
inline constexpr const char* kJournalExport = QT_TRANSLATE_NOOP("Orvelle", "导出…");
inline constexpr const char* kJournalShown = QT_TRANSLATE_NOOP("Orvelle", "显示 %1 条，共 %2 条");
inline constexpr const char* kJournalUnreadable = QT_TRANSLATE_NOOP("Orvelle", "；%1 行无法读取");
inline constexpr const char* kJournalExportCaption = QT_TRANSLATE_NOOP("Orvelle", "导出操作日志");
inline constexpr const char* kJournalExported =
    QT_TRANSLATE_NOOP("Orvelle", "已导出 %1 条记录到 %2");
inline constexpr const char* kJournalExportFailed = QT_TRANSLATE_NOOP("Orvelle", "无法写入 %1：%2");
// The table's columns.
inline constexpr const char* kJournalColumns[] = {
    QT_TRANSLATE_NOOP("Orvelle", "时间"),
    QT_TRANSLATE_NOOP("Orvelle", "程序"),
    QT_TRANSLATE_NOOP("Orvelle", "操作"),
    QT_TRANSLATE_NOOP("Orvelle", "设备"),
    QT_TRANSLATE_NOOP("Orvelle", "地址"),
    QT_TRANSLATE_NOOP("Orvelle", "结果"),
    QT_TRANSLATE_NOOP("Orvelle", "修改前 → 修改后"),
    QT_TRANSLATE_NOOP("Orvelle", "说明"),
};
// What an entry's codes say, in words; a code not listed is shown as it is.
inline constexpr const char* kJournalWords[][2] = {
    {"modify", QT_TRANSLATE_NOOP("Orvelle", "修改参数")},
    {"assign", QT_TRANSLATE_NOOP("Orvelle", "批量修改")},
    {"batch", QT_TRANSLATE_NOOP("Orvelle", "批量修改")},
    {"reboot", QT_TRANSLATE_NOOP("Orvelle", "重启")},
    {"reset", QT_TRANSLATE_NOOP("Orvelle", "恢复出厂设置")},
    {"timesync", QT_TRANSLATE_NOOP("Orvelle", "时间同步")},
    {"upgrade", QT_TRANSLATE_NOOP("Orvelle", "升级")},
    {"acknowledged", QT_TRANSLATE_NOOP("Orvelle", "已应答")},
    {"confirmed", QT_TRANSLATE_NOOP("Orvelle", "已确认")},
    {"failed", QT_TRANSLATE_NOOP("Orvelle", "失败")},
    {"sent", QT_TRANSLATE_NOOP("Orvelle", "已发送")},
};
// One setting a change altered: its name, the value before, the value after.
inline constexpr const char* kJournalChangeForm = QT_TRANSLATE_NOOP("Orvelle", "%1 %2 → %3");
// Between two settings a change altered.
inline constexpr const char* kJournalChangeSeparator = QT_TRANSLATE_NOOP("Orvelle", "；");
// The settings a change names, in the order of model::JournalField.
inline constexpr const char* kJournalFieldNames[] = {
    QT_TRANSLATE_NOOP("Orvelle", "IP地址"),   QT_TRANSLATE_NOOP("Orvelle", "子网掩码"),
    QT_TRANSLATE_NOOP("Orvelle", "默认网关"), QT_TRANSLATE_NOOP("Orvelle", "首选DNS"),
    QT_TRANSLATE_NOOP("Orvelle", "备用DNS"),  QT_TRANSLATE_NOOP("Orvelle", "MAC地址"),
    QT_TRANSLATE_NOOP("Orvelle", "序列号"),   QT_TRANSLATE_NOOP("Orvelle", "设备名称"),
};

}  // namespace qdx::ui::texts
