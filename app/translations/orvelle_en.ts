<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Orvelle</name>
    <message>
        <source>批量修改</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>起始IP地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>步长</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>默认网关</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>留空（0.0.0.0）：每台设备取规则要求的网关（IP地址前三段加1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>序列号</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>原IP地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>新IP地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>状态</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>说明</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开始</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 台设备有冲突（已标出），不能开始</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 台设备，按列表顺序修改</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在搜索以确认修改…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>完成：%1 台已确认，%2 台失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>冲突</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无需修改</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>；</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无应答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>参数修改失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>搜索中未见新设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>有冲突，未发送任何修改：
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备名称</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MAC地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>硬件版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>软件版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>全选</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>反选</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>搜索</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修改</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>恢复设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>重启</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>升级</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>时间同步</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开网页</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关于 Orvelle(&amp;A)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>批量修改…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>导出列表…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>操作日志</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>导出列表</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请先勾选要批量修改的设备</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法启动浏览器“%1”：请安装网页浏览器，或用环境变量 BROWSER 指定浏览器</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP地址%1由%2台设备共用：%3
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1请求发往这些地址，无法确定哪一台设备会收到。确定继续吗？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1请求发往这个地址，无法确定哪一台设备会收到。确定继续吗？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1“%2”不是有效的IP地址：应为四段0到255的十进制数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>参数修改</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>共 %1 台设备</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>；已搜索网卡：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>；除回环外没有网卡</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UDP 端口 60006 被 %1 占用：本次搜索收不到任何设备。请关闭该程序后重新搜索。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>；丢失 %1 个应答（接收缓冲区已满）：可能漏掉部分设备</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本机网卡：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>操作日志 - </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>（操作日志为空）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>操作日志无法写入（%1），工作照常进行</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JSON 文件 (*.json)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>导出失败：%1：%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已导出 %1 台设备到 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>恢复出厂设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备升级</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选择升级文件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>浏览</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入指定IP地址添加到设备列表中</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>添加</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>升级文件(*.bom)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>升级文件路径不存在</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输入的ip地址不合法</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>升级列表最多容纳128台设备，其余%1台设备未列入升级列表</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>以下勾选的设备IP地址相同，请只勾选其中一台后再升级：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
第%1行：%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>、</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
