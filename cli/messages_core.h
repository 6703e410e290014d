// The English of the texts the shared rules (core/) give in the desktop
// program's Chinese: each Chinese form is the rule's own text with "{}" where
// a value goes, so that a text can be read back into its English (a list for
// messages.h; no guard, it is read once per use).
// clang-format off

QDX_MSG(kCoreMacEmpty, "the MAC address cannot be empty", "MAC地址不能为空")
QDX_MSG(kCoreMacFormat, "the MAC address is malformed; a MAC address has the form \"02:58:3A:**:**:**\"",
    "MAC地址格式不合法。正确MAC地址格式为\"02:58:3A:**:**:**\"")
QDX_MSG(kCoreGatewayRule,
    "the default gateway is wrong! The camera's rules require the gateway {} (the first three "
    "parts of the IP address {} and 1), not {}",
    "默认网关设置错误！设备的规则要求默认网关为{}（IP地址{}的前三段加1），而不是{}")
QDX_MSG(kCoreGatewayWrong, "the default gateway is wrong!", "默认网关设置错误！")
QDX_MSG(kCoreMaskNotDotted, "the subnet mask {} is not a dotted address", "子网掩码{}不是点分十进制的地址")
QDX_MSG(kCoreMaskNotContiguous,
    "the subnet mask {} is not a valid mask (its 1 bits must run on from the highest)",
    "子网掩码{}不是有效的子网掩码（1位须从最高位起连续）")
QDX_MSG(kCoreMaskLastPart,
    "the last part of the subnet mask {} is not 0: the camera's rules would store it as {}; "
    "give a mask whose last part is 0, such as {}",
    "子网掩码{}的最后一段不是0：设备的规则会把它存为{}；请给出最后一段为0的掩码，如{}")
QDX_MSG(kCoreTooLong, "{} is too long, at most {} bytes", "{}过长，最多{}字节")
QDX_MSG(kCoreNotGbk, "{} holds characters the camera cannot store", "{}含有无法保存的字符")
QDX_MSG(kCoreIpZero, "the IP address cannot be 0.0.0.0: the camera could not be reached",
    "IP地址不能为0.0.0.0：设备将无法访问")
QDX_MSG(kCoreIpLoopback,
    "the IP address {} is a loopback address (127.x.x.x) and cannot be a camera's",
    "IP地址{}是回环地址(127.x.x.x)，不能作为设备地址")
QDX_MSG(kCoreIpMulticast,
    "the IP address {} is a multicast or reserved address (224.0.0.0 and above) and cannot be a "
    "camera's",
    "IP地址{}是组播或保留地址(224.0.0.0及以上)，不能作为设备地址")
QDX_MSG(kCoreIpNetwork,
    "the IP address {} is the network address of the subnet {}/{} and cannot be a camera's",
    "IP地址{}是子网{}/{}的网络地址，不能作为设备地址")
QDX_MSG(kCoreIpBroadcast,
    "the IP address {} is the broadcast address of the subnet {}/{} and cannot be a camera's",
    "IP地址{}是子网{}/{}的广播地址，不能作为设备地址")
QDX_MSG(kCoreIpOwnGateway,
    "the IP address {} is the camera's own default gateway {} and cannot be its address",
    "IP地址{}是设备自己的默认网关{}，不能作为设备地址")
QDX_MSG(kCoreOutsideRun, "the IP address {} is not in the subnet of the start address {} ({}/{})",
    "IP地址{}不在起始地址{}的子网{}/{}内")
QDX_MSG(kCoreHeldForce, "the IP address {} is held by {} (--force takes it all the same)",
    "IP地址{}已被设备 {} 使用（--force 仍然使用）")
QDX_MSG(kCoreHeld, "the IP address {} is held by {}", "IP地址{}已被设备 {} 使用")
QDX_MSG(kCorePlannedTimes, "the IP address {} is planned {} times: {}", "IP地址{}在计划中出现了{}次：{}")
QDX_MSG(kCorePlannedTimesShort, "the IP address {} is planned {} times", "IP地址{}在计划中出现了{}次")
QDX_MSG(kCoreRingTo,
    "the change to the IP address {} waits for changes that wait for each other round a cycle (A "
    "to B's address and B to A's): none of them can go first; move one of them to a free address "
    "first",
    "到IP地址{}的修改在等成环的修改：计划中的修改成环（如A改到B的地址、B又改到A的地址），没有能先发的"
    "一个；请先把其中一台改到空闲地址")
QDX_MSG(kCoreRingHeld,
    "the IP address {} is held by {}, whose changes wait for other cameras to leave their "
    "addresses: the plan's changes wait for each other round a cycle (A to B's address and B to "
    "A's), none of them can go first; move one of them to a free address first",
    "IP地址{}已被设备 {} 使用，而它们的修改又在等别的设备让出地址：计划中的修改成环（如A改到B的地址、"
    "B又改到A的地址），没有能先发的一个；请先把其中一台改到空闲地址")
QDX_MSG(kCoreSerialMacs,
    "the serial number {} also answers from the MAC addresses {}: a change sent by serial number "
    "would change all these cameras",
    "序列号{}还从MAC地址 {} 应答：按序列号发送的修改会改变所有这些设备")
QDX_MSG(kCoreSerialMacsShort, "the serial number {} also answers from the MAC addresses {}",
    "序列号{}还从MAC地址 {} 应答")
QDX_MSG(kCoreSerialTwice, "the serial number {} is in the plan more than once", "序列号{}在计划中出现了多次")
QDX_MSG(kCoreStartNotDotted, "the start address {} is not a dotted address", "起始IP地址{}不是点分十进制的地址")
QDX_MSG(kCoreStepAtLeastOne, "the step must be at least 1", "步长至少为1")
QDX_MSG(kCorePast255, "the addresses run past 255.255.255.255", "地址超出了255.255.255.255")
QDX_MSG(kLabelDevName, "the device name", "设备名称")
