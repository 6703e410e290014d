// Every text of the batch dialog ("批量修改"), byte for byte, in one place.
#pragma once

#include <QString>
#include <array>
#include <cstddef>

namespace qdx::ui::texts {

inline constexpr const char* kBatchCaption = "批量修改";
inline constexpr const char* kBatchStartLabel = "起始IP地址";
inline constexpr const char* kBatchStepLabel = "步长";
inline constexpr const char* kBatchMaskLabel = "子网掩码";
inline constexpr const char* kBatchGatewayLabel = "默认网关";
inline constexpr const char* kBatchGatewayTip =
    "留空（0.0.0.0）：每台设备取规则要求的网关（IP地址前三段加1）";
inline constexpr std::array<const char*, 7> kBatchColumns{
    "序列号", "原IP地址", "新IP地址", "子网掩码", "默认网关", "状态", "说明"};
inline constexpr const char* kBatchRun = "开始";
inline constexpr const char* kBatchClose = "关闭";

// The note above the table, and the states and notes of its rows.
inline constexpr const char* kBatchConflicts = "%1 台设备有冲突（已标出），不能开始";
inline constexpr const char* kBatchInOrder = "%1 台设备，按列表顺序修改";
inline constexpr const char* kBatchConfirming = "正在搜索以确认修改…";
inline constexpr const char* kBatchDone = "完成：%1 台已确认，%2 台失败";
inline constexpr const char* kBatchConflictState = "冲突";
inline constexpr const char* kBatchUnchanged = "无需修改";
inline constexpr const char* kBatchProblemSeparator = "；";
inline constexpr const char* kBatchNoReply = "无应答";
inline constexpr const char* kBatchModifyFailed = "参数修改失败";
inline constexpr const char* kBatchNotSeen = "搜索中未见新设置";

// "开始" refused: each conflict as serial number and problem, one a line.
inline constexpr const char* kBatchConflictOf = "：";
inline constexpr const char* kBatchRefused = "有冲突，未发送任何修改：\n";

}  // namespace qdx::ui::texts
