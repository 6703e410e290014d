// qdxctl's messages while it runs: refusals, failures, outcomes and notes, in
// English and Chinese (a list for messages.h; no guard, it is read once per
// use). "{}" marks where a value goes, in the order given.
// clang-format off

// ---- Command lines ----
QDX_MSG(kUnknownOption, "unknown option '{}'", "未知选项“{}”")
QDX_MSG(kOptionTakesNoValue, "option '{}' takes no value", "选项“{}”不带值")
QDX_MSG(kOptionNeedsValue, "option '{}' needs a value", "选项“{}”需要一个值")
QDX_MSG(kUnexpectedArgument, "unexpected argument '{}'", "多余的参数“{}”")
QDX_MSG(kWrongArgumentCount, "wrong number of arguments", "参数个数不对")
QDX_MSG(kUnknownCommand, "unknown command '{}'", "未知命令“{}”")
QDX_MSG(kInterfaceNeedsName, "--interface needs the name of a network card", "--interface 需要一块网卡的名称")
QDX_MSG(kAllAndTargets, "--all and targets do not mix", "--all 与目标不能同时给出")

// ---- Asking before sending ----
QDX_MSG(kWantsYes, "{} without a terminal to ask on wants --yes", "{}：没有可询问的终端，须给出 --yes")
QDX_MSG(kNothingSent, "nothing was sent", "未发送任何内容")

// ---- What several commands say ----
QDX_MSG(kNoCameraWithSerial, "no camera with serial number '{}' answered", "没有序列号为“{}”的设备应答")
QDX_MSG(kLibraryRefused, "the library refused the request (code {})", "库拒绝了请求（代码 {}）")
QDX_MSG(kNotAnAddress, "not an IPv4 address: '{}'", "不是IPv4地址：“{}”")
QDX_MSG(kLibraryNoStart, "the library could not start", "库无法启动")
QDX_MSG(kNoOutcomeWithin, "no outcome from the library within {} s", "{} 秒内库没有给出结果")
QDX_MSG(kAskReset, "reset {} cameras to their factory settings?", "将 {} 台设备恢复出厂设置？")
QDX_MSG(kRefuseResetMany, "resetting {} cameras to their factory settings", "将 {} 台设备恢复出厂设置")
QDX_MSG(kAskReboot, "restart {} cameras?", "重启 {} 台设备？")
QDX_MSG(kRefuseRebootMany, "restarting {} cameras", "重启 {} 台设备")
QDX_MSG(kAskUpgrade, "upgrade {} cameras?", "升级 {} 台设备？")
QDX_MSG(kRefuseUpgradeMany, "upgrading {} cameras", "升级 {} 台设备")
QDX_MSG(kAskAssign, "send {} changes?", "发送 {} 个修改？")
QDX_MSG(kAskAssignOne, "send 1 change?", "发送 1 个修改？")
QDX_MSG(kRefuseApply, "--apply", "--apply")

// ---- Firmware packages ----
QDX_MSG(kPkgValid, "valid", "有效")
QDX_MSG(kPkgOpenFailed, "cannot open the package file; choose a proper upgrade file, *.bom",
    "打开升级包文件失败，请选择正确的升级文件，*.bom")
QDX_MSG(kPkgTooShort, "not a package file", "文件错误！")
QDX_MSG(kPkgLengthMismatch, "the file's length does not match its header", "文件长度不符")
QDX_MSG(kPkgCrcMismatch, "CRC mismatch", "CRC不匹配")
QDX_MSG(kPkgReadFailed, "reading the package file failed; make sure it is whole and unchanged",
    "读取升级包文件失败，请确认文件完整且未被改动")
QDX_MSG(kWhyTooShort, "the file has {} bytes, fewer than the 160 of a package header",
    "文件只有 {} 字节，不足升级包文件头的 160 字节")
QDX_MSG(kWhyLength, "the header gives {} bytes of data, the file has {} after its header",
    "文件头给出的数据长度为 {} 字节，而文件头之后有 {} 字节")
QDX_MSG(kWhyCrc, "the CRC-32 of the data is {}, the header gives {}",
    "数据的 CRC-32 为 {}，而文件头给出的是 {}")
QDX_MSG(kFactWhy, "why: {}", "原因：{}")
QDX_MSG(kFactSizeOnly, "size: {} bytes", "大小：{} 字节")
QDX_MSG(kFactSize, "size: {} bytes (a 160-byte header and {} bytes of data)",
    "大小：{} 字节（160 字节文件头和 {} 字节数据）")
QDX_MSG(kFactHeader, "header: data length {}, CRC-32 {}", "文件头：数据长度 {}，CRC-32 {}")
QDX_MSG(kFactDataCrc, "data: CRC-32 {}", "数据：CRC-32 {}")
QDX_MSG(kFactVersion, "version: {}", "版本：{}")
QDX_MSG(kFactNoVersion, "version: none in the header", "版本：文件头中没有")
QDX_MSG(kVersionDisagrees,
    "the package's header names version {}, --expect-version says {}: nothing was sent",
    "升级包文件头所写的版本为 {}，而 --expect-version 给出的是 {}：未发送任何内容")

// ---- The outcomes of modify, reboot, reset and time sync (the Chinese as the
// desktop program words them; JSON and the journal keep that form) ----
QDX_MSG(kEvtModified, "settings changed", "参数修改成功")
QDX_MSG(kEvtModifyFailed, "settings change failed", "参数修改失败")
QDX_MSG(kEvtRebooted, "camera restarted", "设备重启成功")
QDX_MSG(kEvtRebootFailed, "restart failed", "重启失败")
QDX_MSG(kEvtReset, "factory settings restored", "恢复出厂设置成功")
QDX_MSG(kEvtResetFailed, "factory reset failed", "恢复出厂设置失败")
QDX_MSG(kEvtTimeSent, "time sync sent", "时间同步成功")
QDX_MSG(kEvtTimeFailed, "time sync failed", "时间同步失败")
QDX_MSG(kHeldByLabel, "{} (held by {})", "{}（被 {} 使用）")

// ---- modify ----
QDX_MSG(kHeldByName, "{} is held by {} cameras ({}): name the one to change by its serial number",
    "IP地址{}被 {} 台设备使用（{}）：请以序列号指定要修改的一台")
QDX_MSG(kNoCameraAt, "no camera at {} answered", "IP地址{}上没有设备应答")

// ---- Searching and targets ----
QDX_MSG(kSharedRefused,
    "{} is held by {} cameras ({}): a request to it reaches one of them, and its reply does "
    "not tell which; nothing was sent (--force sends it all the same)",
    "IP地址{}被 {} 台设备使用（{}）：发往它的请求只到达其中一台，而应答不说明是哪一台；"
    "未发送任何内容（--force 仍然发送）")
QDX_MSG(kOutsideSubnets,
    "{} is not in this computer's subnets: give it an address there (qdxctl modify --ip)",
    "IP地址{}不在本机的子网内：请给它一个本机子网内的地址（qdxctl modify --ip）")
QDX_MSG(kSearchDidNotRun, "the search did not run", "搜索未能进行")
QDX_MSG(kPortHeldNothingSent, "UDP port {} is held by {}: nothing was sent",
    "UDP端口 {} 被 {} 占用：未发送任何内容")
QDX_MSG(kPortWasHeld, " (UDP port {} was held by {} during the search)",
    "（搜索期间UDP端口 {} 被 {} 占用）")
QDX_MSG(kNoCameraAnswered, "no camera answered", "没有设备应答")
QDX_MSG(kOneCamera, "{} are one camera ({}): it gets one request", "{} 是同一台设备（{}）：只发一次请求")
QDX_MSG(kOneAddress, "{} are one address ({}): it gets one request", "{} 是同一个地址（{}）：只发一次请求")
QDX_MSG(kListAnd, " and ", " 和 ")
QDX_MSG(kOptionWantsAddress, "{} takes a dotted IPv4 address, not '{}'", "{} 需要点分十进制的IPv4地址，而不是“{}”")
QDX_MSG(kFormsDoNotMix, "the network options and --mac/--serial do not mix", "网络参数选项与 --mac/--serial 不能同时给出")
QDX_MSG(kNothingToGive, "nothing to change: give --ip, --gateway, --mask, --dns1, --dns2, or --mac/--serial",
    "没有要修改的内容：请给出 --ip、--gateway、--mask、--dns1、--dns2，或 --mac/--serial")
QDX_MSG(kAlreadyHas, "nothing to change: the camera already has these settings", "无需修改：设备已是这些参数")
QDX_MSG(kAcknowledgedNotHeld,
    "the camera acknowledged the change but a search does not find it with the new settings",
    "设备已应答修改，但搜索到的设备并未带新参数")

// ---- assign ----
QDX_MSG(kGivePlan, "give a plan file, or --start IP with serial numbers or --all",
    "请给出计划文件，或给出 --start IP 及序列号或 --all")
QDX_MSG(kPlanEmpty, "the plan lists no camera", "计划中没有设备")
QDX_MSG(kStepNumber, "--step takes a whole number from 1 to 65535, not '{}'", "--step 需要 1 到 65535 的整数，而不是“{}”")
QDX_MSG(kStartWants, "--start wants serial numbers or --all (not both)", "--start 需要序列号或 --all（不能同时给出）")
QDX_MSG(kPastLast, "the addresses run past 255.255.255.255", "地址超出了255.255.255.255")
QDX_MSG(kPlanRefused, "the plan is refused ({} of {} cameras); nothing was sent",
    "计划被拒绝（{} 台，共 {} 台设备）；未发送任何内容")
QDX_MSG(kDryRun, "dry run: {} changes to send; --apply sends them", "试运行：有 {} 个修改待发送；--apply 发送它们")
QDX_MSG(kUnchanged, "unchanged", "不变")
QDX_MSG(kSentAfter, "sent after {} has left it", "在 {} 让出后发送")
QDX_MSG(kDryRunOne, "dry run: 1 change to send; --apply sends it", "试运行：有 1 个修改待发送；--apply 发送它")

// ---- search ----
QDX_MSG(kSearchNoneIn, "no camera answered in {} s", "{} 秒内没有设备应答")
QDX_MSG(kSearchLeftOut, ", {} left out for an invalid address", "，{} 个因地址无效未列出")
QDX_MSG(kSearchMarked, ", {} marked", "，{} 台有标记")
QDX_MSG(kSearchFound, "found {} cameras ({} replies{}) in {} s", "搜索到 {} 台设备（{} 个应答{}），用时 {} 秒")
QDX_MSG(kSearchFoundOne, "found {} camera ({} replies{}) in {} s", "搜索到 {} 台设备（{} 个应答{}），用时 {} 秒")
QDX_MSG(kSearchedOutOf, "searched out of {}", "搜索所用网卡：{}")
QDX_MSG(kSearchPortHeld, "UDP port {} is held by {}: replies to this search went there, not here",
    "UDP端口 {} 被 {} 占用：这次搜索的应答到了那里，而不是这里")
QDX_MSG(kSearchLost, "{} replies were lost: the receive buffer was full; some cameras may be missing",
    "{} 个应答丢失：接收缓冲区已满；可能漏掉了一些设备")
QDX_MSG(kSearchOutside,
    "{} cameras are not in this computer's subnets: give them an address there (qdxctl modify --ip)",
    "{} 台设备不在本机的子网内：请给它们一个本机子网内的地址（qdxctl modify --ip）")
QDX_MSG(kSearchOutsideOne,
    "1 camera is not in this computer's subnets: give it an address there (qdxctl modify --ip)",
    "1 台设备不在本机的子网内：请给它一个本机子网内的地址（qdxctl modify --ip）")
QDX_MSG(kSearchDoctor, "'qdxctl doctor' tells what on this computer may be in the way",
    "'qdxctl doctor' 可以指出本机上可能妨碍搜索的原因")
QDX_MSG(kJsonCsv, "--json and --csv do not mix", "--json 与 --csv 不能同时给出")
QDX_MSG(kPortHeldBefore,
    "UDP port {} is held by {}: the cameras' replies to a search would go there, not here; nothing "
    "was sent (end that program, or wait until its own search is over)",
    "UDP端口 {} 被 {} 占用：设备对搜索的应答会到那里，而不是这里；未发送任何内容（请结束该程序，"
    "或等它自己的搜索结束）")
QDX_MSG(kSearchRefused, "the library refused the search (code {})", "库拒绝了搜索（代码 {}）")

// ---- Card limits, the journal ----
QDX_MSG(kNoCardHere, "no card here", "本机没有这块网卡")
QDX_MSG(kLimitNames, "{} names {}, which is {}", "{} 指定了 {}，其状态为：{}")
QDX_MSG(kCardDown, "down", "未启用")
QDX_MSG(kCardNoCarrier, "no carrier", "未接网线")
QDX_MSG(kNoCardHasAddress, "; no card here has an IPv4 address: nothing was sent",
    "；本机没有带IPv4地址的网卡：未发送任何内容")
QDX_MSG(kCardsHere, "; the cards here are {}: nothing was sent", "；本机的网卡为 {}：未发送任何内容")
QDX_MSG(kNotATime,
    "{} '{}' is not a time: give a UTC time as 2026-12-22T06:30:00Z or a beginning of one "
    "(2026-12-22, 2026-12-22T06)",
    "{} “{}”不是时间：请给出 UTC 时间，如 2026-12-22T06:30:00Z，或其开头部分（2026-12-22、"
    "2026-12-22T06）")
QDX_MSG(kUnreadable, "{} lines of {} could not be read and are left out", "{} 行（{}）无法读取，未输出")
QDX_MSG(kUnreadableOne, "1 line of {} could not be read and is left out", "1 行（{}）无法读取，未输出")

// ---- upgrade ----
QDX_MSG(kSerialAside, " (serial {})", "（序列号 {}）")
QDX_MSG(kBothOneAddress, "{} are both {}: one address, nothing was sent", "{} 都是 {}：同一个地址，未发送任何内容")
QDX_MSG(kAllOneAddress, "{} are all {}: one address, nothing was sent", "{} 都是 {}：同一个地址，未发送任何内容")
QDX_MSG(kCannotReadResume, "cannot read {}: {}; nothing was sent", "无法读取 {}：{}；未发送任何内容")
QDX_MSG(kWholeNumber, "{} takes a whole number, {} to {}", "{} 需要 {} 到 {} 的整数")
QDX_MSG(kAllTakesFile, "--all takes the package file alone", "--all 只带升级包文件")
QDX_MSG(kNameTheCameras, "name the cameras (IP or serial), or give --all", "请指定设备（IP地址或序列号），或给出 --all")
QDX_MSG(kStoppedBy, "stopped by {}", "被 {} 停止")
QDX_MSG(kCannotReadChecked, "cannot read the checked package: {}", "无法读取检查过的升级包：{}")
