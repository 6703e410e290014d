// The findings of qdxctl doctor as the shared rules (core/net_doctor) give
// them in English, each with "{}" where a value goes, and their Chinese: the
// Chinese run reads a finding back through these forms (a list for
// messages.h; no guard). Commands to type stay as they are. Where one form is
// the start of another, the longer one comes first.
// clang-format off

QDX_MSG(kDocTagOk, "ok      ", "正常  ")
QDX_MSG(kDocTagNote, "note    ", "注意  ")
QDX_MSG(kDocTagProblem, "PROBLEM ", "问题  ")
QDX_MSG(kDocPortMc, "a multicast search, modify or time sync hears no reply while it does",
    "占用期间，组播搜索、修改和时间同步都收不到应答")
QDX_MSG(kDocPortBc, "a broadcast search cannot bind it and hears no reply", "广播搜索无法绑定该端口，收不到应答")
QDX_MSG(kDocPortUc, "a unicast modify, reboot or reset may hear no reply", "单播修改、重启或恢复出厂设置可能收不到应答")
QDX_MSG(kDocPortLib, "the library cannot use it", "库无法使用该端口")
QDX_MSG(kDocNoFwRules,
    "no firewall rules could be read (no nft or iptables-save here, or not allowed to run them)",
    "无法读取防火墙规则（本机没有 nft 或 iptables-save，或无权运行它们）")
QDX_MSG(kDocLetPortsIn, "if a firewall runs, let UDP ports 60006, 60011 and 60022 in",
    "如果有防火墙在运行，请放行 UDP 端口 60006、60011 和 60022")
QDX_MSG(kDocFwDrops, "the firewall ({}) drops UDP port {}: {}", "防火墙（{}）丢弃 UDP 端口 {}：{}")
QDX_MSG(kDocRemoveRule, "remove that rule, or accept UDP 60006, 60011 and 60022 before it",
    "删除该规则，或在它之前放行 UDP 60006、60011 和 60022")
QDX_MSG(kDocFwPolicy,
    "the firewall ({}) drops what it does not accept on input, and no rule accepts UDP 60006, "
    "60011 or 60022: every camera's reply is dropped",
    "防火墙（{}）丢弃输入方向上未放行的数据，而没有规则放行 UDP 60006、60011 或 60022：设备的应答全部被丢弃")
QDX_MSG(kDocFwNone, "the firewall ({}) drops none of UDP 60006, 60011, 60022",
    "防火墙（{}）不丢弃 UDP 60006、60011、60022 中的任何一个")
QDX_MSG(kDocLimitNoCard, "{} names {}, which is no card here that is up and has an IPv4 address",
    "{} 指定了 {}，但本机没有这样一块已启用且有IPv4地址的网卡")
QDX_MSG(kDocLeaveOut, "check the name with 'ip -br addr', or leave {} out",
    "请用 'ip -br addr' 核对名称，或不要给出 {}")
QDX_MSG(kDocUnset, "check the name with 'ip -br addr', or unset {}", "请用 'ip -br addr' 核对名称，或取消设置 {}")
QDX_MSG(kDocOnlyLoopback,
    "no network card but loopback is up with an IPv4 address: a search reaches no camera",
    "除回环外没有已启用且有IPv4地址的网卡：搜索到达不了任何设备")
QDX_MSG(kDocPlugIn,
    "plug in the camera network and give its card an address (ip addr add ADDRESS/PREFIX dev CARD)",
    "接上设备所在的网络，并给该网卡一个地址（ip addr add ADDRESS/PREFIX dev CARD）")
QDX_MSG(kDocOutOfOne, "a search goes out of one card: {}", "搜索从一块网卡发出：{}")
QDX_MSG(kDocOutOfEvery, "a search goes out of every one of these cards: {}", "搜索从以下每块网卡发出：{}")
QDX_MSG(kDocNotSearched, "card {} is not searched: {}", "网卡 {} 不参与搜索：{}")
QDX_MSG(kDocDown, "down", "未启用")
QDX_MSG(kDocNoCarrier, "no carrier", "未接网线")
QDX_MSG(kDocBringUp, "bring it up (ip link set {} up) if cameras are behind it",
    "如果设备接在它后面，请启用它（ip link set {} up）")
QDX_MSG(kDocPlugCable, "plug the cable in if cameras are behind it", "如果设备接在它后面，请插上网线")
QDX_MSG(kDocBcOnly, "a broadcast search goes out of {} only: the other cards cannot broadcast",
    "广播搜索只从 {} 发出：其他网卡不能广播")
QDX_MSG(kDocNoMcRouteNoDefault,
    "no route for multicast (230.1.1.1) and no default route: the multicast search, the multicast "
    "modify and the time sync cannot leave this computer",
    "没有组播（230.1.1.1）路由，也没有默认路由：组播搜索、组播修改和时间同步都发不出本机")
QDX_MSG(kDocNoMcRoute,
    "no route for multicast (230.1.1.1): the search still leaves by each card, but other "
    "programs' multicast does not",
    "没有组播（230.1.1.1）路由：搜索仍从每块网卡发出，但其他程序的组播发不出去")
QDX_MSG(kDocMcRouteDefault, "multicast (230.1.1.1) has a route on {} (the default route)",
    "组播（230.1.1.1）经 {} 路由（默认路由）")
QDX_MSG(kDocMcRoute, "multicast (230.1.1.1) has a route on {}", "组播（230.1.1.1）经 {} 路由")
QDX_MSG(kDocPortFree, "UDP port {} is free", "UDP端口 {} 空闲")
QDX_MSG(kDocPortHeld, "UDP port {} is held by {}: {}", "UDP端口 {} 被 {} 占用：{}")
QDX_MSG(kDocEndProgram, "end that program, or wait until its own search is over",
    "请结束该程序，或等它自己的搜索结束")
QDX_MSG(kDocRpNoDefault,
    "rp_filter is strict (1) on {} and there is no default route: replies from cameras outside "
    "{}'s subnet are dropped before they reach this computer's programs",
    "{} 上的 rp_filter 为严格（1），且没有默认路由：{} 子网之外的设备的应答在到达本机程序之前就被丢弃")
QDX_MSG(kDocRpDefault,
    "rp_filter is strict (1) on {} and the default route is on {}: replies from cameras outside "
    "{}'s subnet are dropped",
    "{} 上的 rp_filter 为严格（1），而默认路由在 {} 上：{} 子网之外的设备的应答被丢弃")
QDX_MSG(kDocRpLooseOrRoute,
    "sudo sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf.{}.rp_filter=2 (loose), or add a "
    "default route",
    "sudo sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf.{}.rp_filter=2（宽松），或添加默认路由")
QDX_MSG(kDocRpLoose, "sudo sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf.{}.rp_filter=2 (loose)",
    "sudo sysctl -w net.ipv4.conf.all.rp_filter=2 net.ipv4.conf.{}.rp_filter=2（宽松）")
QDX_MSG(kDocRmemExceed,
    "net.core.rmem_max is {}; this process may exceed it, so a search holds a burst of about {} "
    "replies (programs run without CAP_NET_ADMIN: about {})",
    "net.core.rmem_max 为 {}；本进程可以超过它，因此一次搜索能收下约 {} 个突发应答（没有 CAP_NET_ADMIN "
    "运行的程序：约 {} 个）")
QDX_MSG(kDocRmemForUsers, "sudo sysctl -w net.core.rmem_max={} for programs run as a user",
    "sudo sysctl -w net.core.rmem_max={}（供以普通用户运行的程序）")
QDX_MSG(kDocRmemDrops,
    "net.core.rmem_max is {}: a search holds a burst of about {} replies ({} cameras answering at "
    "once); beyond that the kernel drops them",
    "net.core.rmem_max 为 {}：一次搜索能收下约 {} 个突发应答（{} 台设备同时应答）；超出的被内核丢弃")
QDX_MSG(kDocRmemOk, "net.core.rmem_max is {}: a search holds a burst of about {} replies",
    "net.core.rmem_max 为 {}：一次搜索能收下约 {} 个突发应答")
