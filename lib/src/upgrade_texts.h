// The diagnostic lines of the firmware transfer, written through DebugOutput
// as UTF-8 (the cameras' own tools wrote the same texts in GBK). Each is
// formatted with printf conventions into a 260-byte line.
#pragma once

namespace qdx::upgrade_text {

// Dispatcher, after creating a job's threads.
inline constexpr char kSenderCreated[] = "创建发送线程成功:%d。。。nItem = %d\n";
inline constexpr char kReceiverCreated[] = "创建接收线程成功。。。nItem = %d\n";
// Sender.
inline constexpr char kConnected[] = "服务器连接成功：%s..nItem=%d\n";
inline constexpr char kOpenFailed[] = "打开升级文件失败。。。nItem = %d。错误码：%d\n";
inline constexpr char kReadFailed[] = "读取文件失败。获取错误码：%d,nItem = %d\n";
inline constexpr char kSendFailed[] = "发送失败,发送文件结束。获取错误码：%d\n";
inline constexpr char kSentTotal[] = "文件已发送大小：%d    总大小=%d。nItem = %d发送完成\n";
inline constexpr char kSenderExit[] = "发送线程退出：%d\n";
// Receiver.
inline constexpr char kReceiveFailed[] = "nItem = %d :接收数据失败：%d\n";
inline constexpr char kUpgradeOk[] = "nItem = %d :升级成功%d\n";
inline constexpr char kUpgradeFailed[] = "nItem = %d :升级失败:%d\n";
inline constexpr char kFlashProgress[] = "nItem = %d :Flash回调进度:%d\n";

}  // namespace qdx::upgrade_text
