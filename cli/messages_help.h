// qdxctl's help: the command list, each command's description and the help of
// its options, in English and Chinese (a list for messages.h; no guard, it is
// read once per use).
// clang-format off

// ---- The tool's usage and the parts of every command's help ----
QDX_MSG(kUsageTool,
    "usage: qdxctl [--interface NAME]... COMMAND [ARGS...]\n"
    "       qdxctl --version\n\ncommands:\n",
    "用法：qdxctl [--interface 网卡]... 命令 [参数...]\n"
    "      qdxctl --version（显示版本号）\n\n命令：\n")
QDX_MSG(kUsageToolEnd,
    "\n--interface NAME (repeatable, also after the command) searches and sends out\n"
    "of the named network cards only; without it, out of every card that is up\n"
    "and can multicast (QDXNET_INTERFACES, comma-separated, does the same). A\n"
    "name that is no card here, or a card that is down, is refused (exit 2)\n"
    "before anything is sent.\n"
    "\n'qdxctl COMMAND --help' tells more about each command.\n",
    "\n--interface 网卡（可重复，也可写在命令之后）只从指定的网卡搜索和发送；不给时\n"
    "从每块已启用且能组播的网卡发出（QDXNET_INTERFACES 以逗号分隔，作用相同）。\n"
    "本机没有的网卡名或未启用的网卡在发送任何内容之前即被拒绝（退出码 2）。\n"
    "\n'qdxctl 命令 --help' 说明各命令的详细用法。\n")
QDX_MSG(kUsagePrefix, "usage: qdxctl", "用法：qdxctl")
QDX_MSG(kOptionsHeader, "options:", "选项：")
QDX_MSG(kOptHelp, "show this help and exit", "显示此帮助并退出")

// ---- The commands' one-line summaries, as `qdxctl --help` lists them ----
QDX_MSG(kSumSearch, "find the cameras on the local network", "搜索本地网络中的设备")
QDX_MSG(kSumModify, "change a camera's network settings, or its MAC and serial number",
    "修改一台设备的网络参数，或其MAC地址和序列号")
QDX_MSG(kSumAssign, "address many cameras at once, from a plan or a start address",
    "按计划文件或起始IP地址一次为多台设备设置地址")
QDX_MSG(kSumReboot, "restart cameras, one after the other", "逐台重启设备")
QDX_MSG(kSumReset, "restore cameras' factory settings, one after the other", "逐台恢复设备出厂设置")
QDX_MSG(kSumTimeSync, "set every camera's clock to this host's", "把每台设备的时间同步为本机时间")
QDX_MSG(kSumVerify, "check a firmware package file (*.bom)", "检查固件升级包文件（*.bom）")
QDX_MSG(kSumUpgrade, "send a firmware package to cameras and follow each one",
    "向设备发送固件升级包并跟踪每台设备")
QDX_MSG(kSumJournal, "show what was changed on site, from the journal", "从操作日志显示现场所做的修改")
QDX_MSG(kSumDoctor, "tell what on this computer keeps a search from finding cameras",
    "指出本机上妨碍搜索到设备的原因")
QDX_MSG(kSumWatch, "keep an inventory of the cameras over time, served to Prometheus",
    "持续记录设备清单，并提供给 Prometheus")

// ---- Options several commands share ----
QDX_MSG(kOptAllFound, "every camera a search finds", "搜索到的每台设备")
QDX_MSG(kOptForceShared, "send to an address more than one camera holds", "向多台设备共用的IP地址发送")
QDX_MSG(kOptJsonOutcome, "print each outcome as one JSON object", "每个结果输出为一个JSON对象")
QDX_MSG(kOptJsonOne, "print the outcome as one JSON object", "结果输出为一个JSON对象")
QDX_MSG(kOptYes, "do not ask before sending", "发送前不询问")

// ---- reboot, reset, timesync ----
QDX_MSG(kHelpReboot,
    "Asks each camera to restart, one after the other: a TARGET is a camera's\n"
    "address (a dotted IPv4 address) or its serial number; --all takes every\n"
    "camera a search finds. A search (about six seconds) comes first: it tells\n"
    "the serial number of the camera at each address, and an address that more\n"
    "than one camera holds is refused, naming them, before anything is sent\n"
    "(--force sends to it all the same; the line then names the address and its\n"
    "holders, since the reply does not tell which camera answered). Targets that\n"
    "come to one camera get one request. Each outcome is a line: \"camera\n"
    "restarted\" when the camera answered, \"restart failed\" when it did not\n"
    "within the library's wait (about 34 ms); with more than one target each line\n"
    "begins with the camera's address and serial number. On a terminal, more than\n"
    "one camera is asked about first; --yes does not ask.\n"
    "\n"
    "Exit status: 0 when every camera answered, 1 when one did not or the search\n"
    "could not run, 2 on bad usage, a card limit that names no card, or a refused\n"
    "shared address.",
    "逐台请求设备重启：目标是设备的IP地址（点分十进制的IPv4地址）或序列号；--all 表示\n"
    "搜索到的每台设备。先搜索（约六秒）：得知每个地址上设备的序列号；多台设备共用的\n"
    "地址在发送任何内容之前即被拒绝，并列出这些设备（--force 仍然发送；此时该行给出\n"
    "地址及共用它的设备，因为应答不说明是哪台设备回答的）。指向同一台设备的多个目标\n"
    "只发一次请求。每个结果一行：设备应答时为\"设备重启成功\"，在库的等待时间（约\n"
    "34 毫秒）内未应答时为\"重启失败\"；目标多于一个时，每行以设备的IP地址和序列号开头。\n"
    "在终端上，多于一台设备时先询问；--yes 不询问。\n"
    "\n"
    "退出码：每台设备都应答时为 0，有设备未应答或无法搜索时为 1，用法错误、网卡限制\n"
    "不含任何网卡或共用地址被拒绝时为 2。")
QDX_MSG(kHelpReset,
    "Asks each camera to restore its factory settings, one after the other: a\n"
    "TARGET is a camera's address (a dotted IPv4 address) or its serial number;\n"
    "--all takes every camera a search finds. A search (about six seconds) comes\n"
    "first: it tells the serial number of the camera at each address, and an\n"
    "address that more than one camera holds is refused, naming them, before\n"
    "anything is sent (--force sends to it all the same). Targets that come to\n"
    "one camera get one request. More than one camera is asked about on a\n"
    "terminal and wants --yes elsewhere. Each outcome is a line: \"factory\n"
    "settings restored\" when the camera answered, \"factory reset failed\" when it\n"
    "did not within the library's wait (about 34 ms). A camera may come back at\n"
    "its factory address.\n"
    "\n"
    "Exit status: 0 when every camera answered, 1 when one did not or the search\n"
    "could not run, 2 on bad usage, a card limit that names no card, a refused\n"
    "shared address, or more than one camera without --yes or a 'y'.",
    "逐台请求设备恢复出厂设置：目标是设备的IP地址（点分十进制的IPv4地址）或序列号；\n"
    "--all 表示搜索到的每台设备。先搜索（约六秒）：得知每个地址上设备的序列号；多台\n"
    "设备共用的地址在发送任何内容之前即被拒绝，并列出这些设备（--force 仍然发送）。\n"
    "指向同一台设备的多个目标只发一次请求。多于一台设备时，在终端上先询问，不在终端\n"
    "上则须给出 --yes。每个结果一行：设备应答时为\"恢复出厂设置成功\"，在库的等待时间\n"
    "（约 34 毫秒）内未应答时为\"恢复出厂设置失败\"。设备可能以出厂地址重新出现。\n"
    "\n"
    "退出码：每台设备都应答时为 0，有设备未应答或无法搜索时为 1，用法错误、网卡限制\n"
    "不含任何网卡、共用地址被拒绝，或多于一台设备而没有 --yes 或回答 y 时为 2。")
QDX_MSG(kOptYesReset, "reset more than one camera without asking", "不询问即恢复多台设备")
QDX_MSG(kOptYesReboot, "restart more than one camera without asking", "不询问即重启多台设备")
QDX_MSG(kHelpTimeSync,
    "Sends this host's time (UTC seconds) to every camera of the multicast group\n"
    "230.1.1.1, once. Cameras do not answer it: \"time sync sent\" says only that\n"
    "the request left this host, \"time sync failed\" that it could not be sent.\n"
    "Targets (addresses or serial numbers, or --all) are listed each with that\n"
    "outcome, once per camera, and a serial number that does not answer a search\n"
    "is an error; the one request still reaches every camera of the group. The\n"
    "journal records it as \"sent\", never as acknowledged. It asks nothing:\n"
    "--yes is accepted and changes nothing.\n"
    "\n"
    "Exit status: 0 when it was sent, 1 when not, 2 on bad usage.",
    "向组播组 230.1.1.1 中的每台设备发送一次本机时间（UTC 秒数）。设备不应答："
    "\"时间同步成功\"\n"
    "只表示请求已从本机发出，\"时间同步失败\"表示无法发送。目标（IP地址或序列号，或\n"
    "--all）逐台列出，每台设备一次，结果相同；搜索中未应答的序列号为错误；这一个请求\n"
    "仍会到达组内的每台设备。操作日志记为\"sent\"（已发送），而非已应答。它不询问：\n"
    "--yes 可以给出，不起作用。\n"
    "\n"
    "退出码：已发送时为 0，未发送时为 1，用法错误时为 2。")
QDX_MSG(kOptAllListed, "list every camera a search finds", "列出搜索到的每台设备")
QDX_MSG(kOptYesTimeSync, "accepted for the same command lines everywhere; nothing is asked",
    "为各命令写法一致而接受；不询问任何内容")

// ---- search ----
QDX_MSG(kHelpSearch,
    "Searches the local network once for cameras (multicast to 230.1.1.1, or a\n"
    "broadcast with --broadcast) and lists each camera once, by serial number; the\n"
    "first reply of a camera wins, and a reply whose IP address is not a valid\n"
    "address text is left out, as the desktop program does. The list is sorted by\n"
    "IP address. A search takes about six seconds.\n"
    "\n"
    "It goes out of every network card that is up and can multicast (or\n"
    "broadcast); --interface NAME before or after the command limits it. CARD (and\n"
    "\"card\" in JSON) is the local card whose subnet holds the camera's address, or\n"
    "\"not in this computer's subnets\" for a camera that needs another address.\n"
    "When no camera answered, another program held the port, or replies were lost,\n"
    "stderr says so and points to 'qdxctl doctor'.\n"
    "\n"
    "Exit status: 0 when at least one camera answered, 1 when none did, 2 on bad\n"
    "usage.\n"
    "\n"
    "Conflicts are marked, not merged: a camera whose IP address another listed\n"
    "camera has too, and a serial number that answered from more than one MAC\n"
    "address (only its first reply is listed), show in the MARKS column, as\n"
    "\"same_ip\" and \"other_macs\" in JSON, and as the last two CSV fields.",
    "在本地网络中搜索一次设备（组播到 230.1.1.1，或用 --broadcast 广播），每台设备按\n"
    "序列号只列一次；以设备的第一个应答为准，IP地址不是有效地址文本的应答不列出，与\n"
    "桌面程序相同。列表按IP地址排序。一次搜索约需六秒。\n"
    "\n"
    "从每块已启用且能组播（或广播）的网卡发出；命令前后的 --interface 网卡 可加以限制。\n"
    "网卡一列（JSON 中为 \"card\"）是子网包含设备地址的本机网卡，设备需要另一个地址时\n"
    "为 \"not in this computer's subnets\"（不在本机的子网内）。没有设备应答、端口被其他\n"
    "程序占用或应答丢失时，标准错误输出会说明，并建议运行 'qdxctl doctor'。\n"
    "\n"
    "退出码：至少一台设备应答时为 0，没有设备应答时为 1，用法错误时为 2。\n"
    "\n"
    "冲突只标记，不合并：IP地址与列表中另一台设备相同的设备，以及从多个MAC地址应答的\n"
    "序列号（只列出其第一个应答），显示在标记一列，JSON 中为 \"same_ip\" 和\n"
    "\"other_macs\"，CSV 中为最后两个字段。")
QDX_MSG(kOptBroadcast,
    "search by broadcast (255.255.255.255); the cameras then send a short record "
    "without name, mask, DNS servers and web port",
    "以广播（255.255.255.255）搜索；设备此时发送不含名称、子网掩码、DNS服务器和网页端口的"
    "简短记录")
QDX_MSG(kOptSearchJson, "print one JSON object a line instead of the table",
    "每行输出一个JSON对象，而不是表格")
QDX_MSG(kOptSearchCsv,
    "print the list as CSV (UTF-8, a header line first; control characters in camera "
    "texts show as ?, as in the table, --json keeps them)",
    "以CSV输出列表（UTF-8，第一行为表头；设备文本中的控制字符与表格中一样显示为 ?，"
    "--json 则保留它们）")

// ---- modify ----
QDX_MSG(kHelpModify,
    "Changes the settings of one camera, named by its address or its serial\n"
    "number. It searches first (about six seconds), takes that camera's record,\n"
    "applies the checks of the desktop program's parameter dialog, sends the\n"
    "changed record and searches again to see that the camera holds it. An address\n"
    "that several cameras hold names none of them: give the serial number.\n"
    "\n"
    "Network form: any of --ip, --gateway, --mask, --dns1, --dns2 (the others keep\n"
    "the camera's values). Addresses are read as decimal, leading zeros dropped\n"
    "(198.18.1.010 is 198.18.1.10), and sent that way. The gateway must be the\n"
    "address's first three parts followed by 1, and the mask's last part must be\n"
    "0 (the camera's rules would store another mask); anything else is refused\n"
    "with what the rules require, never altered. --ip into another subnet without\n"
    "--gateway takes the gateway the rules require there, as 'qdxctl assign' does.\n"
    "An address no host could reach (0.0.0.0, its subnet's network or broadcast\n"
    "address, 127.x.x.x, 224.0.0.0 and above, the camera's own gateway) is\n"
    "refused, and so is an address another camera of the search holds, unless\n"
    "--force. Sent by multicast.\n"
    "\n"
    "MAC form: --mac and/or --serial (the MAC must begin with 02:58:3A). Sent to\n"
    "the camera's current address, refused (unless --force) when another camera\n"
    "of the search answers there too. The camera's own gateway rule still applies.\n"
    "\n"
    "A refused change prints the dialog's message. Nothing is sent when the record\n"
    "would not change. The change is journalled as sent before it goes out. The\n"
    "outcome is a line: \"settings changed\" once the search finds the camera with\n"
    "the new settings, \"settings change failed\" when the camera refused or did\n"
    "not answer; a camera that acknowledged but still answers with its old\n"
    "settings is said so (JSON: \"state\":\"acknowledged\", \"ok\":false). It asks\n"
    "nothing: --yes is accepted and changes nothing.\n"
    "\n"
    "Exit status: 0 when the search found the camera with the change (or nothing\n"
    "had to change), 1 when it did not answer, did not take the change, or no\n"
    "camera has that address or SERIAL, 2 on bad usage or a refused change.",
    "修改一台设备的参数，以其IP地址或序列号指定。先搜索（约六秒），取得该设备的记录，\n"
    "按桌面程序参数对话框的规则检查，发送修改后的记录，再搜索一次确认设备已保存。多台\n"
    "设备共用的地址不指定其中任何一台：请给出序列号。\n"
    "\n"
    "网络参数：--ip、--gateway、--mask、--dns1、--dns2 中任意几项（其余保持设备的值）。\n"
    "地址按十进制读取，去掉前导零（198.18.1.010 即 198.18.1.10），并按此发送。默认网关\n"
    "必须是地址的前三段加 1，子网掩码的最后一段必须为 0（否则设备的规则会保存另一个掩码）；\n"
    "其他值一律拒绝并说明规则的要求，从不擅自改动。--ip 改到另一个子网而不给 --gateway\n"
    "时，取规则在该子网要求的网关，与 'qdxctl assign' 相同。无法访问的地址（0.0.0.0、\n"
    "子网的网络地址或广播地址、127.x.x.x、224.0.0.0 及以上、设备自己的默认网关）被拒绝，\n"
    "搜索中另一台设备已使用的地址也被拒绝，除非给出 --force。以组播发送。\n"
    "\n"
    "MAC参数：--mac 和/或 --serial（MAC地址必须以 02:58:3A 开头）。发送到设备当前的\n"
    "地址；搜索中另有设备在该地址应答时被拒绝（除非给出 --force）。设备自己的网关规则\n"
    "仍然适用。\n"
    "\n"
    "被拒绝的修改输出对话框的提示。记录不变时不发送。修改在发出之前记入操作日志（已发送）。\n"
    "结果一行：搜索到设备已带新参数时为\"参数修改成功\"，设备拒绝或未应答时为\n"
    "\"参数修改失败\"；设备已应答但仍以旧参数应答时会说明（JSON：\"state\":\"acknowledged\"，\n"
    "\"ok\":false）。它不询问：--yes 可以给出，不起作用。\n"
    "\n"
    "退出码：搜索到设备已带修改（或无需修改）时为 0，设备未应答、未接受修改或没有设备\n"
    "使用该地址或序列号时为 1，用法错误或修改被拒绝时为 2。")
QDX_MSG(kOptNewIp, "the new IPv4 address", "新的IPv4地址")
QDX_MSG(kOptNewGateway, "the new default gateway", "新的默认网关")
QDX_MSG(kOptNewMask, "the new subnet mask", "新的子网掩码")
QDX_MSG(kOptNewDns1, "the new preferred DNS server", "新的首选DNS")
QDX_MSG(kOptNewDns2, "the new alternate DNS server", "新的备用DNS")
QDX_MSG(kOptNewMac, "the new MAC address (MAC form)", "新的MAC地址（MAC参数）")
QDX_MSG(kOptNewSerial, "the new serial number (MAC form)", "新的序列号（MAC参数）")
QDX_MSG(kOptForceModify,
    "take an address another camera holds; send the MAC form to an address more "
    "than one camera holds",
    "使用另一台设备已使用的地址；向多台设备共用的地址发送MAC参数")
QDX_MSG(kOptYesOne, "accepted for the same command lines everywhere; nothing is asked",
    "为各命令写法一致而接受；不询问任何内容")

// ---- assign ----
QDX_MSG(kHelpAssign,
    "Gives many cameras their network settings at once. Either a plan file or\n"
    "--start IP with the cameras' serial numbers (or --all: every camera of the\n"
    "search, in the order 'qdxctl search' lists them, lowest address first), which\n"
    "get IP, IP + step, IP + 2 x step, ... all inside IP's subnet.\n"
    "\n"
    "A plan file is CSV whose first line names the columns: serial and ip, and\n"
    "mask, gateway and name where wanted, in any order (the Chinese captions of\n"
    "the desktop program's export work too; other columns are ignored, so a list\n"
    "from 'qdxctl search --csv' can be edited and given back). A mask, gateway or\n"
    "name left empty keeps the camera's; a gateway left empty, or as the camera\n"
    "has it, becomes the one the camera's rules require at a new subnet (the new\n"
    "address's first three parts and 1). Addresses are read as decimal, leading\n"
    "zeros dropped (198.18.1.010 is 198.18.1.10), and sent that way.\n"
    "\n"
    "It searches first and prints the plan: old -> new for each camera, and\n"
    "every conflict: an address planned twice, an address another camera holds\n"
    "(--force takes it all the same), a serial number heard from several MACs\n"
    "(a change keyed by it would reach all of them), a camera on its gateway's\n"
    "address, a run that leaves its subnet, and whatever the rules of 'qdxctl\n"
    "modify' refuse. An address a camera of the plan leaves is free once that\n"
    "camera has moved: the changes are sent in an order that lands each on a\n"
    "free address (the NOTE says which waits for which); moves that wait on each\n"
    "other round a cycle (A to B's address and B to A's) are refused. Without\n"
    "--apply nothing is sent. With --apply (and --yes, or a 'y' on the terminal)\n"
    "each change is sent by multicast, one after the other, keyed by the camera's\n"
    "own record and journalled as sent before it goes out; then a search confirms\n"
    "each: sent -> acknowledged -> confirmed, or failed. The result is printed as\n"
    "CSV (or JSON lines with --json), progress on stderr.\n"
    "\n"
    "Exit status: 0 when the plan holds (dry run) or every change was confirmed,\n"
    "1 when one was not, 2 on bad usage or a refused plan (nothing sent).",
    "一次为多台设备设置网络参数。给出计划文件，或给出 --start IP 及设备的序列号（或\n"
    "--all：搜索到的每台设备，按 'qdxctl search' 列出的顺序，地址小的在前），它们依次\n"
    "得到 IP、IP + 步长、IP + 2 x 步长……，全部在 IP 的子网内。\n"
    "\n"
    "计划文件为CSV，第一行给出列名：serial 和 ip，需要时还有 mask、gateway 和 name，\n"
    "顺序不限（桌面程序导出的中文列名也可以；其他列忽略，因此 'qdxctl search --csv'\n"
    "的列表可以编辑后再给回）。留空的子网掩码、默认网关或设备名称保持设备的值；留空或\n"
    "与设备相同的默认网关，在新子网中改为设备规则所要求的网关（新地址的前三段加 1）。\n"
    "地址按十进制读取，去掉前导零（198.18.1.010 即 198.18.1.10），并按此发送。\n"
    "\n"
    "先搜索并输出计划：每台设备的 旧 -> 新，以及每个冲突：计划中出现两次的地址、另一台\n"
    "设备已使用的地址（--force 仍然使用）、从多个MAC地址应答的序列号（按它发送的修改会\n"
    "到达所有这些设备）、位于其网关地址上的设备、超出子网的地址序列，以及 'qdxctl modify'\n"
    "的规则所拒绝的一切。计划中一台设备让出的地址在它改完后即为空闲：修改按使每台都\n"
    "落到空闲地址的顺序发送（NOTE 说明谁在等谁）；互相等待成环的修改（A 改到 B 的地址、\n"
    "B 又改到 A 的地址）被拒绝。不给 --apply 时不发送任何内容。给出 --apply（以及 --yes，\n"
    "或在终端上回答 y）时，逐个以组播发送修改，以设备自己的记录为准，发出之前记入操作\n"
    "日志（已发送）；然后搜索确认每一个：已发送 -> 已应答 -> 已确认，或失败。结果以CSV\n"
    "输出（--json 时为JSON行），进度输出到标准错误。\n"
    "\n"
    "退出码：计划成立（试运行）或每个修改都已确认时为 0，有修改未确认时为 1，用法错误\n"
    "或计划被拒绝（未发送任何内容）时为 2。")
QDX_MSG(kOptStart, "the first address", "起始IP地址")
QDX_MSG(kOptStep, "the distance between addresses (1)", "地址之间的步长（1）")
QDX_MSG(kOptMaskEvery, "the subnet mask for every camera", "每台设备的子网掩码")
QDX_MSG(kOptGatewayEvery, "the default gateway for every camera", "每台设备的默认网关")
QDX_MSG(kOptAllSearch, "every camera the search finds", "搜索到的每台设备")
QDX_MSG(kOptApply, "send the changes", "发送修改")
QDX_MSG(kOptForceTake, "take addresses other cameras hold", "使用其他设备已使用的地址")
QDX_MSG(kOptAssignJson, "print JSON lines instead of the table and CSV", "输出JSON行，而不是表格和CSV")

// ---- verify, upgrade ----
QDX_MSG(kHelpVerify,
    "Checks a firmware package: the data length in its 160-byte header against\n"
    "the file, and the CRC-32 of its data. It prints the verdict, then what is\n"
    "known of the package: its size, the data length its header gives, the CRC-32\n"
    "of its data and the one its header gives, and the software version its header\n"
    "names, if any (a text at the start of the header's last reserved bytes, as the\n"
    "simulated cameras read it); a bad package also says why it is bad. Exit 0\n"
    "when it is valid, 1 when not.",
    "检查固件升级包：其 160 字节文件头中的数据长度与文件是否相符，以及数据的 CRC-32。\n"
    "先输出结论，再输出升级包的已知信息：文件大小、文件头给出的数据长度、数据的 CRC-32\n"
    "及文件头给出的 CRC-32，以及文件头所写的软件版本（如有：文件头最后一段保留字节开头\n"
    "的文本，与模拟设备的读法相同）；坏的升级包还说明坏在哪里。有效时退出码为 0，否则为 1。")
QDX_MSG(kOptVerifyJson, "print the result as one JSON object", "结果输出为一个JSON对象")
QDX_MSG(kHelpUpgrade,
    "Checks the package, then sends what it checked to every camera named (by\n"
    "address or by serial number), at most N at a time, and follows each one:\n"
    "connected, sent, flashing, then \"upgrade succeeded\" or \"upgrade failed\"\n"
    "with the code. A camera silent for 60 s (-9) gets a warning; its final\n"
    "report, or --timeout, decides. After a success the camera restarts: searches\n"
    "look for it and compare its software version with the one it had and with\n"
    "--expect-version: \"upgraded\", \"came back with the same version\", \"did not\n"
    "come back\". A package whose header names a version (see 'qdxctl verify')\n"
    "and an --expect-version that says another are refused before anything is\n"
    "sent. A search (about six seconds) comes first:\n"
    "it tells each camera's serial number and version, and with --all chooses the\n"
    "cameras. Two targets with one address are refused before anything is sent.\n"
    "On a terminal, more than one camera is asked about first (--yes does not\n"
    "ask), and each camera has a progress bar; otherwise each step is a line of\n"
    "its own. The summary names every camera not upgraded and why. SIGINT or\n"
    "SIGTERM starts nothing more, ends the transfers under way, writes what is\n"
    "known and exits 130 or 143. Exit 0 only when every camera was upgraded (or\n"
    "skipped).",
    "检查升级包，然后把检查过的内容发送给指定的每台设备（以IP地址或序列号指定），同时\n"
    "最多 N 台，并跟踪每台设备：已连接、已发送、正在烧写，然后为\"升级成功\"或\"升级失败\"\n"
    "及其代码。60 秒无数据（-9）的设备给出警告；以其最终报告或 --timeout 为准。成功后\n"
    "设备重启：搜索寻找它，并将其软件版本与原来的版本及 --expect-version 比较：\"upgraded\"\n"
    "（已升级）、\"came back with the same version\"（版本未变）、\"did not come back\"（未\n"
    "重新出现）。升级包文件头写有版本（见 'qdxctl verify'）而 --expect-version 给出另一个\n"
    "版本时，在发送任何内容之前即被拒绝。先搜索（约六秒）：\n"
    "得知每台设备的序列号和版本，--all 时由它选出设备。IP地址相同的两个目标在发送任何\n"
    "内容之前即被拒绝。在终端上，多于一台设备时先询问（--yes 不询问），每台设备有一个\n"
    "进度条；否则每一步各占一行。汇总列出每台未升级的设备及原因。SIGINT 或 SIGTERM 不再\n"
    "开始新的升级，结束正在进行的传输，写下已知的结果，以 130 或 143 退出。只有每台设备\n"
    "都已升级（或跳过）时退出码才为 0。")
QDX_MSG(kOptUpgradeAll, "upgrade every camera a search finds instead of the targets named",
    "升级搜索到的每台设备，而不是指定的目标")
QDX_MSG(kOptUpgradeJson, "print every step as a JSON object on a line of its own",
    "每一步输出为单独一行的JSON对象")
QDX_MSG(kOptTimeout, "give up on a camera without a result after this long (600)",
    "设备在这么长时间内没有结果即放弃（600）")
QDX_MSG(kOptParallel,
    "at most N connections to cameras open at a time (as many as the system allows, at most "
    "1024)",
    "同时最多打开 N 个到设备的连接（系统允许的数目，最多 1024）")
QDX_MSG(kOptRetry, "try a camera whose upgrade failed up to K times more (0)",
    "升级失败的设备最多再试 K 次（0）")
QDX_MSG(kOptExpectVersion,
    "the software version the cameras should come back with (refused when the package's "
    "header names another); cameras that have it are skipped",
    "设备升级后应有的软件版本（与升级包文件头所写的版本不同时拒绝）；已是该版本的设备跳过")
QDX_MSG(kOptRestartWait, "after a success, search for the camera after this long (60)",
    "成功后，过这么长时间再搜索该设备（60）")
QDX_MSG(kOptBackWithin, "a camera not heard this long after its success did not come back (180)",
    "成功后这么长时间内未应答的设备视为未重新出现（180）")
QDX_MSG(kOptReport,
    "append a JSON line per camera to FILE when its transfer succeeds, and one with its verdict",
    "每台设备传输成功时向 FILE 追加一行JSON，得出结论时再追加一行")
QDX_MSG(kOptResume,
    "go on with the campaign of FILE (a --report of this package): skip the cameras it says "
    "were upgraded, judge by a search those it says were flashed",
    "继续 FILE（本升级包的 --report）中的升级：跳过其中已升级的设备，以搜索判断其中已烧写的设备")
QDX_MSG(kOptYesUpgrade, "upgrade more than one camera without asking", "不询问即升级多台设备")

// ---- journal, doctor, watch ----
QDX_MSG(kHelpJournal,
    "Prints the journal of changes that Orvelle and qdxctl sent (modify, batch\n"
    "addressing, reboot, reset, time sync, upgrade): one line each, oldest first,\n"
    "from $XDG_STATE_HOME/qdx/journal.jsonl (else ~/.local/state/qdx/).\n"
    "Times are UTC, as 2026-12-22T06:30:00Z; --since and --until take such a\n"
    "time or any beginning of one down to the year (2026-12-22, 2026-12-22T06,\n"
    "2026), which stands for all of it: --since 2026-12-22 starts at that day's\n"
    "first second, --until 2026-12-22 keeps that whole day.\n"
    "A line of the file that cannot be read (cut short, edited by hand) is left\n"
    "out, and stderr says how many were.\n"
    "\n"
    "Exit status: 0 when it printed what was asked (also nothing), 2 on bad usage\n"
    "(a time it cannot read among them).",
    "输出 Orvelle 和 qdxctl 发送的修改的操作日志（参数修改、批量设置地址、重启、恢复出厂\n"
    "设置、时间同步、升级）：每条一行，最早的在前，读自 $XDG_STATE_HOME/qdx/journal.jsonl\n"
    "（否则为 ~/.local/state/qdx/）。\n"
    "时间为 UTC，如 2026-12-22T06:30:00Z；--since 和 --until 接受这样的时间或其任意开头\n"
    "部分，最短到年份（2026-12-22、2026-12-22T06、2026），表示其全部：--since 2026-12-22\n"
    "从当天第一秒开始，--until 2026-12-22 包含当天全天。\n"
    "文件中无法读取的行（被截断、被手工编辑）不输出，标准错误输出说明有多少行。\n"
    "\n"
    "退出码：输出了所要的内容（包括什么都没有）时为 0，用法错误（包括无法读取的时间）时\n"
    "为 2。")
QDX_MSG(kOptJournalSerial, "only the entries of the camera with serial number S",
    "只显示序列号为 S 的设备的记录")
QDX_MSG(kOptSince, "only entries at or after TIME", "只显示 TIME 及之后的记录")
QDX_MSG(kOptUntil, "only entries at or before TIME (a day: up to its end)",
    "只显示 TIME 及之前的记录（一天：到当天结束）")
QDX_MSG(kOptJournalJson, "print the journal's own JSON lines", "输出操作日志自己的JSON行")
QDX_MSG(kOptJournalPath, "print where the journal is and exit", "输出操作日志的位置并退出")
QDX_MSG(kHelpDoctor,
    "Looks at this computer's network as a search meets it and prints one line per\n"
    "finding, and what to do after \"->\" on a line that needs something done: the\n"
    "cards a search goes out of (and those it passes over), the route for\n"
    "multicast, whether UDP ports 60006, 60011 and 60022 are free or held by\n"
    "another program (and which, when /proc tells), rp_filter where replies from\n"
    "other subnets have no way back, the receive buffer the system grants\n"
    "(net.core.rmem_max), and a firewall that drops the ports, when its rules can\n"
    "be read (nft, iptables-save). Sends nothing on the network. The findings\n"
    "themselves are in English.\n"
    "\n"
    "Exit status: 0 when nothing stands in a search's way, 1 when something does,\n"
    "2 on bad usage.",
    "按搜索所遇到的情况检查本机网络，每项发现一行，需要处理的行在 \"->\" 之后给出处理\n"
    "办法：搜索所用的网卡（及跳过的网卡）、组播路由、UDP 端口 60006、60011 和 60022 是否\n"
    "空闲或被其他程序占用（/proc 能说明时给出是哪个程序）、来自其他子网的应答无路可回时的\n"
    "rp_filter、系统给予的接收缓冲区（net.core.rmem_max），以及能读取规则时（nft、\n"
    "iptables-save）丢弃这些端口的防火墙。不在网络上发送任何内容。各项发现本身为英文。\n"
    "\n"
    "退出码：没有任何东西妨碍搜索时为 0，有时为 1，用法错误时为 2。")
QDX_MSG(kDoctorNotOnWindows,
    "not available on Windows (it reads the network's state from Linux's /proc and "
    "firewall tools)",
    "在 Windows 上不可用（它从 Linux 的 /proc 和防火墙工具读取网络状态）")
QDX_MSG(kHelpWatch,
    "Keeps watch over the cameras of this site: searches every --every seconds (out\n"
    "of every card, or those --interface names) and keeps an inventory in SQLite:\n"
    "every camera by serial number, first and last seen, its current record and\n"
    "card, and the history of what changed. Each change is one JSON line on stdout\n"
    "(appeared, vanished, back, changed with old and new, conflict_begun and\n"
    "conflict_ended for shared addresses and serial numbers heard from several\n"
    "MACs). A camera is gone once --vanish-after searches in a row did not hear it;\n"
    "a search that could not run (another program holds UDP port 60006) is counted\n"
    "and retried, and misses nobody.\n"
    "\n"
    "It serves, read-only, on --listen (127.0.0.1:9860): /metrics for Prometheus,\n"
    "/cameras.json (the inventory) and /events.json?since=TIME (the history).\n"
    "It runs in the foreground until SIGTERM or SIGINT; --once searches once, prints\n"
    "the changes and ends (exit 1 when the search could not run or be written).\n"
    "\n"
    "The inventory (--db, by default watch.sqlite in the qdx state folder) survives\n"
    "kill -9 and a full disk: each search is written whole or not at all. A file\n"
    "that is no inventory is refused, never overwritten. --keep-days forgets older\n"
    "history, and cameras gone for longer.",
    "看守本现场的设备：每 --every 秒搜索一次（从每块网卡，或 --interface 指定的网卡），\n"
    "并在 SQLite 中保存设备清单：每台设备按序列号记录首次和最近一次出现的时间、当前的\n"
    "记录和网卡，以及变化的历史。每个变化在标准输出上为一行JSON（appeared、vanished、\n"
    "back、带新旧值的 changed，以及共用地址和从多个MAC地址应答的序列号的 conflict_begun\n"
    "和 conflict_ended）。连续 --vanish-after 次搜索都没有应答的设备视为消失；无法进行的\n"
    "搜索（其他程序占用 UDP 端口 60006）被计数并重试，不会漏掉任何设备。\n"
    "\n"
    "它在 --listen（127.0.0.1:9860）上提供只读服务：/metrics 供 Prometheus 使用、\n"
    "/cameras.json（设备清单）和 /events.json?since=TIME（历史）。\n"
    "它在前台运行，直到 SIGTERM 或 SIGINT；--once 只搜索一次，输出变化后结束（搜索无法\n"
    "进行或无法写入时退出码为 1）。\n"
    "\n"
    "设备清单（--db，默认为 qdx 状态目录中的 watch.sqlite）经得起 kill -9 和磁盘写满：\n"
    "每次搜索要么完整写入，要么完全不写。不是设备清单的文件被拒绝，从不覆盖。\n"
    "--keep-days 之前的历史以及消失更久的设备被删除。")
QDX_MSG(kOptEvery, "search every SECONDS (default 60, at least 7)", "每 SECONDS 秒搜索一次（默认 60，至少 7）")
QDX_MSG(kOptVanishAfter, "a camera is gone after N searches without it (default 3)",
    "连续 N 次搜索没有应答的设备视为消失（默认 3）")
QDX_MSG(kOptDb, "the inventory file", "设备清单文件")
QDX_MSG(kOptListen, "where to serve HTTP (default 127.0.0.1:9860); \"none\": nowhere",
    "HTTP 服务的地址（默认 127.0.0.1:9860）；\"none\"：不提供")
QDX_MSG(kOptKeepDays, "the history kept (default 30)", "保留的历史天数（默认 30）")
QDX_MSG(kOptOnce, "one search into the inventory, its changes printed", "搜索一次写入设备清单，并输出变化")
