// Every text of the batch dialog ("批量修改"), byte for byte, in one place,
// marked for translation as texts.h says.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstddef>

namespace qdx::ui::texts {

inline constexpr const char* kBatchCaption = QT_TRANSLATE_NOOP("Orvelle", "批量修改");
inline constexpr const char* kBatchStartLabel = QT_TRANSLATE_NOOP("Orvelle", "起始IP地址");
inline constexpr const char* kBatchStepLabel = QT_TRANSLATE_NOOP("Orvelle", "步长");
inline constexpr const char* kBatchMaskLabel = QT_TRANSLATE_NOOP("Orvelle", "子网掩码");
inline constexpr const char* kBatchGatewayLabel = QT_TRANSLATE_NOOP("Orvelle", "默认网关");
inline constexpr const char* kBatchGatewayTip =
    QT_TRANSLATE_NOOP("Orvelle", "留空（0.0.0.0）：每台设备取规则要求的网关（IP地址前三段加1）");
inline constexpr std::array<const char*, 7> kBatchColumns{
    QT_TRANSLATE_NOOP("Orvelle", "序列号"),   QT_TRANSLATE_NOOP("Orvelle", "原IP地址"),
    QT_TRANSLATE_NOOP("Orvelle", "新IP地址"), QT_TRANSLATE_NOOP("Orvelle", "子网掩码"),
    QT_TRANSLATE_NOOP("Orvelle", "默认网关"), QT_TRANSLATE_NOOP("Orvelle", "状态"),
    QT_TRANSLATE_NOOP("Orvelle", "说明")};
inline constexpr const char* kBatchRun = QT_TRANSLATE_NOOP("Orvelle", "开始");
inline constexpr const char* kBatchClose = QT_TRANSLATE_NOOP("Orvelle", "关闭");

// The note above the table, and the states and notes of its rows.
inline constexpr const char* kBatchConflicts =
    QT_TRANSLATE_NOOP("Orvelle", "%1 台设备有冲突（已标出），不能开始");
inline constexpr const char* kBatchInOrder =
    QT_TRANSLATE_NOOP("Orvelle", "%1 台设备，按列表顺序修改");
inline constexpr const char* kBatchConfirming = QT_TRANSLATE_NOOP("Orvelle", "正在搜索以确认修改…");
inline constexpr const char* kBatchDone =
    QT_TRANSLATE_NOOP("Orvelle", "完成：%1 台已确认，%2 台失败");
inline constexpr const char* kBatchConflictState = QT_TRANSLATE_NOOP("Orvelle", "冲突");
inline constexpr const char* kBatchUnchanged = QT_TRANSLATE_NOOP("Orvelle", "无需修改");
inline constexpr const char* kBatchProblemSeparator = QT_TRANSLATE_NOOP("Orvelle", "；");
inline constexpr const char* kBatchNoReply = QT_TRANSLATE_NOOP("Orvelle", "无应答");
inline constexpr const char* kBatchModifyFailed = QT_TRANSLATE_NOOP("Orvelle", "参数修改失败");
inline constexpr const char* kBatchNotSeen = QT_TRANSLATE_NOOP("Orvelle", "搜索中未见新设置");

// "开始" refused: each conflict as serial number and problem, one a line.
inline constexpr const char* kBatchConflictOf = QT_TRANSLATE_NOOP("Orvelle", "：");
inline constexpr const char* kBatchRefused =
    QT_TRANSLATE_NOOP("Orvelle", "有冲突，未发送任何修改：\n");

}  // namespace qdx::ui::texts
