// The texts qdxctl watch says on stderr (a list for messages.h; no guard).
// The metrics and the change lines on stdout are for programs and stay as
// they are.
// clang-format off

QDX_MSG(kWatchSearchAgain, "searching and writing again", "已恢复搜索和写入")
QDX_MSG(kWatchTriesAgain, "{}; the watch tries again at every search", "{}；每次搜索时都会重试")
QDX_MSG(kWatchCannotWrite,
    "cannot write the inventory {}: {}; what it held is kept, and the next search takes these "
    "changes in again",
    "无法写入设备清单 {}：{}；已有内容保留，下次搜索会再次记录这些变化")
QDX_MSG(kWatchPortHeldReplies,
    "UDP port 60006 is held by {}: the cameras' replies go there while it holds it",
    "UDP端口 60006 被 {} 占用：占用期间设备的应答会到那里")
QDX_MSG(kWatchPortHeld, "UDP port 60006 is held by {}", "UDP端口 60006 被 {} 占用")
QDX_MSG(kWatchSearchFailed, "the search could not run", "搜索无法运行")
QDX_MSG(kWatchWholeNumber, "{} takes a whole number of at least {}", "{} 需要至少为 {} 的整数")
QDX_MSG(kWatchNoStateFolder,
    "there is no state folder ($XDG_STATE_HOME or $HOME): give the inventory's file with --db",
    "没有状态文件夹（$XDG_STATE_HOME 或 $HOME）：请用 --db 给出设备清单文件")
QDX_MSG(kWatchListenForm, "--listen takes ADDR:PORT (127.0.0.1:9860) or none",
    "--listen 需要 ADDR:PORT（127.0.0.1:9860）或 none")
QDX_MSG(kWatchListenOther, "{} (--listen chooses another)", "{}（可用 --listen 另选地址）")
QDX_MSG(kWatchServing, "serving http://{}:{}/metrics", "正在提供 http://{}:{}/metrics")
