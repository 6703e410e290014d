// The column names of qdxctl's tables (a list for messages.h; no guard). The
// Chinese forms are the desktop program's own column names where it has the
// column.
// clang-format off

QDX_MSG(kColIp, "IP", "IP地址")
QDX_MSG(kColName, "NAME", "设备名称")
QDX_MSG(kColGateway, "GATEWAY", "默认网关")
QDX_MSG(kColMask, "MASK", "子网掩码")
QDX_MSG(kColMac, "MAC", "MAC地址")
QDX_MSG(kColSerial, "SERIAL", "序列号")
QDX_MSG(kColHardware, "HARDWARE", "硬件版本")
QDX_MSG(kColSoftware, "SOFTWARE", "软件版本")
QDX_MSG(kColCard, "CARD", "网卡")
QDX_MSG(kColMarks, "MARKS", "标记")
QDX_MSG(kColTime, "TIME", "时间")
QDX_MSG(kColProgram, "PROGRAM", "程序")
QDX_MSG(kColAction, "ACTION", "操作")
QDX_MSG(kColAddress, "IP", "地址")
QDX_MSG(kColOutcome, "OUTCOME", "结果")
QDX_MSG(kColDetail, "DETAIL", "说明")
