<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Orvelle</name>
    <message>
        <source>批量修改</source>
        <translation>Batch modify</translation>
    </message>
    <message>
        <source>起始IP地址</source>
        <translation>First IP address</translation>
    </message>
    <message>
        <source>步长</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>默认网关</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>留空（0.0.0.0）：每台设备取规则要求的网关（IP地址前三段加1）</source>
        <translation>Left blank (0.0.0.0): each camera gets the gateway its rule asks for (the first three parts of its IP address, then 1)</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial no.</translation>
    </message>
    <message>
        <source>原IP地址</source>
        <translation>Old IP address</translation>
    </message>
    <message>
        <source>新IP地址</source>
        <translation>New IP address</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 台设备有冲突（已标出），不能开始</source>
        <translation>%1 camera(s) in conflict (marked): cannot start</translation>
    </message>
    <message>
        <source>%1 台设备，按列表顺序修改</source>
        <translation>%1 camera(s), changed in the order of the list</translation>
    </message>
    <message>
        <source>正在搜索以确认修改…</source>
        <translation>Searching to confirm the changes…</translation>
    </message>
    <message>
        <source>完成：%1 台已确认，%2 台失败</source>
        <translation>Done: %1 confirmed, %2 failed</translation>
    </message>
    <message>
        <source>冲突</source>
        <translation>Conflict</translation>
    </message>
    <message>
        <source>无需修改</source>
        <translation>No change needed</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>参数修改失败</source>
        <translation>Parameter change failed</translation>
    </message>
    <message>
        <source>搜索中未见新设置</source>
        <translation>New settings not seen in the search</translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>有冲突，未发送任何修改：
</source>
        <translation>Conflicts: no change was sent:
</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>设备名称</source>
        <translation>Device name</translation>
    </message>
    <message>
        <source>MAC地址</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>硬件版本</source>
        <translation>Hardware version</translation>
    </message>
    <message>
        <source>软件版本</source>
        <translation>Software version</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>All</translation>
    </message>
    <message>
        <source>反选</source>
        <translation>Flip</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Modify</translation>
    </message>
    <message>
        <source>恢复设置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>重启</source>
        <translation>Reboot</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>时间同步</source>
        <translation>Sync time</translation>
    </message>
    <message>
        <source>打开网页</source>
        <translation>Web page</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>关于 Orvelle(&amp;A)...</source>
        <translation>&amp;About Orvelle...</translation>
    </message>
    <message>
        <source>批量修改…</source>
        <translation>Batch modify…</translation>
    </message>
    <message>
        <source>导出列表…</source>
        <translation>Export list…</translation>
    </message>
    <message>
        <source>操作日志</source>
        <translation>Journal</translation>
    </message>
    <message>
        <source>导出列表</source>
        <translation>Export list</translation>
    </message>
    <message>
        <source>请先勾选要批量修改的设备</source>
        <translation>First tick the cameras to modify in a batch</translation>
    </message>
    <message>
        <source>无法启动浏览器“%1”：请安装网页浏览器，或用环境变量 BROWSER 指定浏览器</source>
        <translation>Cannot start the browser &quot;%1&quot;: install a web browser, or name one in the environment variable BROWSER</translation>
    </message>
    <message>
        <source>IP地址%1由%2台设备共用：%3
</source>
        <translation>IP address %1 is shared by %2 cameras: %3
</translation>
    </message>
    <message>
        <source>%1请求发往这些地址，无法确定哪一台设备会收到。确定继续吗？</source>
        <translation>The request &quot;%1&quot; goes to these addresses: which camera receives it cannot be told. Go on?</translation>
    </message>
    <message>
        <source>%1请求发往这个地址，无法确定哪一台设备会收到。确定继续吗？</source>
        <translation>The request &quot;%1&quot; goes to this address: which camera receives it cannot be told. Go on?</translation>
    </message>
    <message>
        <source>%1“%2”不是有效的IP地址：应为四段0到255的十进制数</source>
        <translation>%1 &quot;%2&quot; is no valid IP address: it must be four decimal numbers from 0 to 255</translation>
    </message>
    <message>
        <source>参数修改</source>
        <translation>Modify parameters</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>共 %1 台设备</source>
        <translation>%1 camera(s)</translation>
    </message>
    <message>
        <source>；已搜索网卡：%1</source>
        <translation>; cards searched: %1</translation>
    </message>
    <message>
        <source>；除回环外没有网卡</source>
        <translation>; no network card but loopback</translation>
    </message>
    <message>
        <source>UDP 端口 60006 被 %1 占用：本次搜索收不到任何设备。请关闭该程序后重新搜索。</source>
        <translation>UDP port 60006 is held by %1: this search cannot hear any camera. Close that program and search again.</translation>
    </message>
    <message>
        <source>；丢失 %1 个应答（接收缓冲区已满）：可能漏掉部分设备</source>
        <translation>; %1 replies lost (receive buffer full): some cameras may be missing</translation>
    </message>
    <message>
        <source>本机网卡：%1</source>
        <translation>Local card: %1</translation>
    </message>
    <message>
        <source>操作日志 - </source>
        <translation>Journal - </translation>
    </message>
    <message>
        <source>（操作日志为空）</source>
        <translation>(the journal is empty)</translation>
    </message>
    <message>
        <source>操作日志无法写入（%1），工作照常进行</source>
        <translation>The journal cannot be written (%1); work goes on as usual</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>JSON 文件 (*.json)</source>
        <translation>JSON files (*.json)</translation>
    </message>
    <message>
        <source>导出失败：%1：%2</source>
        <translation>Export failed: %1: %2</translation>
    </message>
    <message>
        <source>已导出 %1 台设备到 %2</source>
        <translation>Exported %1 camera(s) to %2</translation>
    </message>
    <message>
        <source>恢复出厂设置</source>
        <translation>Factory reset</translation>
    </message>
    <message>
        <source>设备升级</source>
        <translation>Upgrade cameras</translation>
    </message>
    <message>
        <source>选择升级文件</source>
        <translation>Upgrade file</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>请输入指定IP地址添加到设备列表中</source>
        <translation>Type an IP address to add to the list</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>升级文件(*.bom)</source>
        <translation>Upgrade files (*.bom)</translation>
    </message>
    <message>
        <source>升级文件路径不存在</source>
        <translation>The upgrade file does not exist</translation>
    </message>
    <message>
        <source>输入的ip地址不合法</source>
        <translation>The IP address typed is not valid</translation>
    </message>
    <message>
        <source>升级列表最多容纳128台设备，其余%1台设备未列入升级列表</source>
        <translation>The upgrade list holds at most 128 cameras; the other %1 are not in it</translation>
    </message>
    <message>
        <source>以下勾选的设备IP地址相同，请只勾选其中一台后再升级：</source>
        <translation>These ticked cameras share an IP address; tick only one of each before upgrading:</translation>
    </message>
    <message>
        <source>
第%1行：%2</source>
        <translation>
rows %1: %2</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>打开升级包文件失败，请选择正确的升级文件，*.bom</source>
        <translation>Cannot open the upgrade file; choose a proper upgrade file, *.bom</translation>
    </message>
    <message>
        <source>文件错误！</source>
        <translation>File error: shorter than a package header!</translation>
    </message>
    <message>
        <source>文件长度不符</source>
        <translation>The file length does not match its header</translation>
    </message>
    <message>
        <source>CRC不匹配</source>
        <translation>CRC mismatch</translation>
    </message>
    <message>
        <source>读取升级包文件失败，请确认文件完整且未被改动</source>
        <translation>Cannot read the upgrade file; make sure it is whole and unchanged</translation>
    </message>
    <message>
        <source>MAC地址不能为空</source>
        <translation>The MAC address must not be empty</translation>
    </message>
    <message>
        <source>MAC地址格式不合法。正确MAC地址格式为&quot;02:58:3A:**:**:**&quot;</source>
        <translation>The MAC address is malformed. A proper MAC address is &quot;02:58:3A:**:**:**&quot;</translation>
    </message>
    <message>
        <source>默认网关设置错误！</source>
        <translation>Wrong default gateway!</translation>
    </message>
    <message>
        <source>首选DNS</source>
        <translation>DNS 1</translation>
    </message>
    <message>
        <source>备用DNS</source>
        <translation>DNS 2</translation>
    </message>
    <message>
        <source>升级成功</source>
        <translation>Upgraded</translation>
    </message>
    <message>
        <source>重启成功</source>
        <translation>Restarted</translation>
    </message>
    <message>
        <source>升级失败</source>
        <translation>Upgrade failed</translation>
    </message>
    <message>
        <source>重启失败</source>
        <translation>Restart failed</translation>
    </message>
    <message>
        <source>待发送</source>
        <translation>To send</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>已应答</source>
        <translation>Answered</translation>
    </message>
    <message>
        <source>已确认</source>
        <translation>Confirmed</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>IP地址%1在计划中出现了%2次</source>
        <translation>IP address %1 comes %2 times in the plan</translation>
    </message>
    <message>
        <source>序列号%1还从MAC地址 %2 应答</source>
        <translation>Serial number %1 also answers from MAC address %2</translation>
    </message>
    <message>
        <source>起始IP地址%1不是点分十进制的地址</source>
        <translation>First IP address %1 is no dotted decimal address</translation>
    </message>
    <message>
        <source>步长至少为1</source>
        <translation>The step must be at least 1</translation>
    </message>
    <message>
        <source>地址超出了255.255.255.255</source>
        <translation>The addresses run past 255.255.255.255</translation>
    </message>
    <message>
        <source>IP地址不能为0.0.0.0：设备将无法访问</source>
        <translation>The IP address cannot be 0.0.0.0: the camera could not be reached</translation>
    </message>
    <message>
        <source>IP地址%1是回环地址(127.x.x.x)，不能作为设备地址</source>
        <translation>IP address %1 is a loopback address (127.x.x.x) and cannot be a camera&apos;s address</translation>
    </message>
    <message>
        <source>IP地址%1是组播或保留地址(224.0.0.0及以上)，不能作为设备地址</source>
        <translation>IP address %1 is a multicast or reserved address (224.0.0.0 and above) and cannot be a camera&apos;s address</translation>
    </message>
    <message>
        <source>IP地址%1是子网%2/%3的网络地址，不能作为设备地址</source>
        <translation>IP address %1 is the network address of subnet %2/%3 and cannot be a camera&apos;s address</translation>
    </message>
    <message>
        <source>IP地址%1是子网%2/%3的广播地址，不能作为设备地址</source>
        <translation>IP address %1 is the broadcast address of subnet %2/%3 and cannot be a camera&apos;s address</translation>
    </message>
    <message>
        <source>IP地址%1是设备自己的默认网关%2，不能作为设备地址</source>
        <translation>IP address %1 is the camera&apos;s own default gateway %2 and cannot be its address</translation>
    </message>
    <message>
        <source>IP地址%1不在起始地址%2的子网%3/%4内</source>
        <translation>IP address %1 is outside the subnet %3/%4 of the first address %2</translation>
    </message>
    <message>
        <source>IP地址冲突：与 %1 使用同一IP地址</source>
        <translation>IP address conflict: the same IP address as %1</translation>
    </message>
    <message>
        <source>序列号重复：此序列号还从MAC地址 %1 应答</source>
        <translation>Serial number twice: it also answers from MAC address %1</translation>
    </message>
    <message>
        <source>IP地址%1已被设备 %2 使用</source>
        <translation>IP address %1 is in use by camera %2</translation>
    </message>
    <message>
        <source>参数修改成功</source>
        <translation>Parameters changed</translation>
    </message>
    <message>
        <source>设备重启成功</source>
        <translation>Camera rebooted</translation>
    </message>
    <message>
        <source>恢复出厂设置成功</source>
        <translation>Factory settings restored</translation>
    </message>
    <message>
        <source>时间同步成功</source>
        <translation>Time synchronised</translation>
    </message>
    <message>
        <source>恢复出厂设置失败</source>
        <translation>Factory reset failed</translation>
    </message>
    <message>
        <source>时间同步失败</source>
        <translation>Time synchronisation failed</translation>
    </message>
    <message>
        <source>%1过长，最多%2字节</source>
        <translation>%1 is too long: at most %2 bytes</translation>
    </message>
    <message>
        <source>%1含有无法保存的字符</source>
        <translation>%1 holds characters that cannot be stored</translation>
    </message>
    <message>
        <source>子网掩码%1不是点分十进制的地址</source>
        <translation>Subnet mask %1 is no dotted decimal address</translation>
    </message>
    <message>
        <source>子网掩码%1不是有效的子网掩码（1位须从最高位起连续）</source>
        <translation>Subnet mask %1 is no valid subnet mask (its 1 bits must run on from the highest)</translation>
    </message>
    <message>
        <source>子网掩码%1的最后一段不是0：设备的规则会把它存为%2；请给出最后一段为0的掩码，如%2</source>
        <translation>The last part of subnet mask %1 is not 0: the camera&apos;s rule would store it as %2; give a mask whose last part is 0, such as %2</translation>
    </message>
    <message>
        <source>设备的规则要求默认网关为%1（IP地址%2的前三段加1），而不是%3</source>
        <translation>The camera&apos;s rule asks for default gateway %1 (the first three parts of IP address %2, then 1), not %3</translation>
    </message>
    <message>
        <source>打开网页失败</source>
        <translation>Cannot open the web page</translation>
    </message>
    <message>
        <source>请选择设备!</source>
        <translation>Choose a camera!</translation>
    </message>
    <message>
        <source>请选择设备</source>
        <translation>Choose a camera</translation>
    </message>
    <message>
        <source>只能勾选一台设备</source>
        <translation>Tick one camera only</translation>
    </message>
    <message>
        <source>设备(&amp;D)</source>
        <translation>&amp;Cameras</translation>
    </message>
    <message>
        <source>列表(&amp;L)</source>
        <translation>&amp;List</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>筛选：</source>
        <translation>Filter:</translation>
    </message>
    <message>
        <source>序列号、IP地址、名称、MAC地址或版本的一部分</source>
        <translation>Serial number, IP address, name, MAC address or version, or a piece of one</translation>
    </message>
    <message>
        <source>；筛选后显示 %1 台</source>
        <translation>; %1 shown by the filter</translation>
    </message>
    <message>
        <source>；%1 台冲突</source>
        <translation>; %1 in conflict</translation>
    </message>
    <message>
        <source>；%1 台不在本机网段</source>
        <translation>; %1 outside this computer&apos;s subnets</translation>
    </message>
    <message>
        <source>；批量修改后尚未重新搜索</source>
        <translation>; not searched again since the batch change</translation>
    </message>
    <message>
        <source>批量修改后列表尚未重新搜索，列表中仍是修改前的地址。
请先点“搜索”刷新列表。仍要导出吗？</source>
        <translation>The list has not been searched again since the batch change: it still shows the addresses from before.
Press &quot;Search&quot; first to refresh it. Export all the same?</translation>
    </message>
    <message>
        <source>设备：</source>
        <translation>Camera:</translation>
    </message>
    <message>
        <source>序列号、MAC地址或IP地址的一部分</source>
        <translation>Serial number, MAC address or IP address, or a piece of one</translation>
    </message>
    <message>
        <source>时间从</source>
        <translation>Time from</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>导出…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>显示 %1 条，共 %2 条</source>
        <translation>%1 of %2 entries shown</translation>
    </message>
    <message>
        <source>；%1 行无法读取</source>
        <translation>; %1 lines unreadable</translation>
    </message>
    <message>
        <source>导出操作日志</source>
        <translation>Export the journal</translation>
    </message>
    <message>
        <source>已导出 %1 条记录到 %2</source>
        <translation>Exported %1 entries to %2</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>程序</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>修改前 → 修改后</source>
        <translation>Before → after</translation>
    </message>
    <message>
        <source>修改参数</source>
        <translation>Modify parameters</translation>
    </message>
    <message>
        <source>%1 %2 → %3</source>
        <translation>%1 %2 → %3</translation>
    </message>
    <message>
        <source>行号；勾选的设备在按“升级”后升级</source>
        <translation>Row number; the ticked cameras are upgraded when &quot;Upgrade&quot; is pressed</translation>
    </message>
    <message>
        <source>设备的IP地址，升级文件发往此地址</source>
        <translation>The camera&apos;s IP address, where the upgrade file goes</translation>
    </message>
    <message>
        <source>升级进度：升级文件发送和设备写入的百分比，或升级结果</source>
        <translation>Progress: the percentage of the upgrade file sent and written by the camera, or the outcome</translation>
    </message>
    <message>
        <source>设备的软件版本；重启检查后为设备现在报告的版本</source>
        <translation>The camera&apos;s software version; after the restart check, the version it reports now</translation>
    </message>
    <message>
        <source>最后报告的状态码：13 成功，-8 设备关闭了连接，-9 60 秒内没有收到数据，-10 无法连接设备，其他为设备报告的升级状态；鼠标停在行上可看说明</source>
        <translation>The last status code reported: 13 success, -8 the camera closed the connection, -9 no data for 60 s, -10 no connection to the camera, any other the camera&apos;s own upgrade status; rest the pointer on a row to read it in words</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>设备在等待时间内没有应答重启请求</source>
        <translation>The camera did not answer the reboot request in time</translation>
    </message>
    <message>
        <source>每次发送后都没有收到设备的应答</source>
        <translation>No answer from the camera after any of the attempts</translation>
    </message>
    <message>
        <source>设备在等待时间内没有应答恢复出厂设置请求</source>
        <translation>The camera did not answer the factory reset request in time</translation>
    </message>
    <message>
        <source>时间同步报文未能发出（网络错误）</source>
        <translation>The time sync message could not be sent (network error)</translation>
    </message>
    <message>
        <source>设备报告升级成功（状态 13）</source>
        <translation>The camera reports the upgrade done (status 13)</translation>
    </message>
    <message>
        <source>设备关闭了连接</source>
        <translation>The camera closed the connection</translation>
    </message>
    <message>
        <source>60 秒内没有收到设备的数据</source>
        <translation>No data from the camera for 60 seconds</translation>
    </message>
    <message>
        <source>无法连接设备</source>
        <translation>Cannot connect to the camera</translation>
    </message>
    <message>
        <source>设备报告的升级状态 %1（13 为成功）</source>
        <translation>Upgrade status %1 reported by the camera (13 is success)</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>重启后搜索未见设备</source>
        <translation>Not seen in a search after the restart</translation>
    </message>
    <message>
        <source>IP地址冲突：与 %1 及另外 %2 台设备（共 %3 台） 使用同一IP地址</source>
        <translation>IP address conflict: the same IP address as %1 and %2 more cameras (%3 in all)</translation>
    </message>
</context>
</TS>
