<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AnalogInput</name>
    <message>
        <source>不是数字：脚本仍读到上一个值</source>
        <translation>Not a number: the script still reads the last value</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>关于Corvane</source>
        <translation>About Corvane</translation>
    </message>
    <message>
        <source>Corvane，%1 版</source>
        <translation>Corvane, version %1</translation>
    </message>
    <message>
        <source>脚本手册随程序附带：按 F1 或&lt;a href=&quot;manual&quot;&gt;点此阅读&lt;/a&gt;。</source>
        <translation>The script manual comes with the program: press F1 or &lt;a href=&quot;manual&quot;&gt;read it here&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CCorvaneDlg</name>
    <message>
        <source>保存日志</source>
        <translation>Save Log</translation>
    </message>
    <message>
        <source>文本文件 (*.txt *.log);;所有文件 (*)</source>
        <translation>Text files (*.txt *.log);;All files (*)</translation>
    </message>
    <message>
        <source>保存日志失败！
%1
%2</source>
        <translation>Could not save the log!
%1
%2</translation>
    </message>
    <message>
        <source>脚本</source>
        <translation>Script</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>停止脚本 (Shift+F5)</source>
        <translation>Stop the script (Shift+F5)</translation>
    </message>
    <message>
        <source>运行脚本 (F5)</source>
        <translation>Run the script (F5)</translation>
    </message>
    <message>
        <source>调试信息</source>
        <translation>Debug log</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>手册</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>指示灯</source>
        <translation>LEDs</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Outputs</translation>
    </message>
    <message>
        <source>电平输入</source>
        <translation>Digital inputs</translation>
    </message>
    <message>
        <source>模拟量输入</source>
        <translation>Analog inputs</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial ports</translation>
    </message>
    <message>
        <source>保存时重新运行</source>
        <translation>Rerun on save</translation>
    </message>
    <message>
        <source>脚本文件在磁盘上改变时停止并重新运行它</source>
        <translation>Stop and rerun the script when its file changes on disk</translation>
    </message>
    <message>
        <source>脚本文件的路径</source>
        <translation>Path of a script file</translation>
    </message>
    <message>
        <source>序列号：</source>
        <translation>Serial number: </translation>
    </message>
    <message>
        <source>校验码：0x%1</source>
        <translation>Check code: 0x%1</translation>
    </message>
    <message>
        <source>设备设置将在下次运行时生效</source>
        <translation>The device settings take effect at the next run</translation>
    </message>
    <message>
        <source>在 %1 上连接终端</source>
        <translation>Attach a terminal to %1</translation>
    </message>
    <message>
        <source>未找到“%1”</source>
        <translation>&quot;%1&quot; not found</translation>
    </message>
    <message>
        <source>找不到文件：%1</source>
        <translation>File not found: %1</translation>
    </message>
    <message>
        <source>没有打开 %1 的程序</source>
        <translation>No program opens %1</translation>
    </message>
    <message>
        <source>无法启动编辑器 %1：
%2</source>
        <translation>Cannot start the editor %1:
%2</translation>
    </message>
    <message>
        <source>运行中</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>结束：退出码 0</source>
        <translation>Ended: exit code 0</translation>
    </message>
    <message>
        <source>结束：退出码 %1（%2）</source>
        <translation>Ended: exit code %1 (%2)</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>This is a folder</translation>
    </message>
    <message>
        <source>打开脚本失败！</source>
        <translation>Could not open the script!</translation>
    </message>
    <message>
        <source>内存不足！</source>
        <translation>Out of memory!</translation>
    </message>
    <message>
        <source>打开脚本</source>
        <translation>Open Script</translation>
    </message>
    <message>
        <source>盒子脚本 (*.js);;所有文件 (*)</source>
        <translation>Box scripts (*.js);;All files (*)</translation>
    </message>
    <message>
        <source>脚本正在运行。停止脚本并关闭窗口吗？</source>
        <translation>A script is running. Stop it and close the window?</translation>
    </message>
    <message>
        <source>关于 Corvane(&amp;A)...</source>
        <translation>&amp;About Corvane...</translation>
    </message>
    <message>
        <source>无法打开调试端口 %1：%2</source>
        <translation>Cannot open debug port %1: %2</translation>
    </message>
    <message>
        <source>调试器已附加</source>
        <translation>Debugger attached</translation>
    </message>
    <message>
        <source>调试端口 %1</source>
        <translation>Debug port %1</translation>
    </message>
    <message>
        <source>已暂停（调试器）</source>
        <translation>Paused (debugger)</translation>
    </message>
    <message>
        <source>  设备时间 %1</source>
        <translation>  box time %1</translation>
    </message>
    <message>
        <source>复制令牌</source>
        <translation>Copy token</translation>
    </message>
    <message>
        <source>复制调试令牌：编辑器的附加配置中填入 &quot;token&quot;</source>
        <translation>Copy the debug token: the editor&apos;s attach configuration takes it as &quot;token&quot;</translation>
    </message>
    <message>
        <source>网络</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Plotter</translation>
    </message>
    <message>
        <source>时序</source>
        <translation>Timeline</translation>
    </message>
    <message>
        <source>无法写入日志文件 %1：%2</source>
        <translation>Cannot write the log file %1: %2</translation>
    </message>
    <message>
        <source>调试端口 127.0.0.1:%1 已打开：编辑器用令牌 %2 附加</source>
        <translation>Debug port 127.0.0.1:%1 open: editors can attach with token %2</translation>
    </message>
    <message>
        <source>运行等待编辑器在 127.0.0.1:%1 上附加调试器</source>
        <translation>The run waits for an editor to attach a debugger on 127.0.0.1:%1</translation>
    </message>
    <message>
        <source>调试器已断开</source>
        <translation>Debugger detached</translation>
    </message>
    <message>
        <source>调试器已从 %1 附加</source>
        <translation>Debugger attached from %1</translation>
    </message>
    <message>
        <source>编辑器附加调试器的地址：127.0.0.1:%1，令牌：%2</source>
        <translation>Where an editor attaches a debugger: 127.0.0.1:%1, token: %2</translation>
    </message>
    <message>
        <source>按下时为高（按钮）</source>
        <translation>High only while held (push button)</translation>
    </message>
    <message>
        <source>导出曲线</source>
        <translation>Export plot</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>导出失败！
%1
%2</source>
        <translation>Export failed!
%1
%2</translation>
    </message>
    <message>
        <source>没有运行的脚本</source>
        <translation>No script is running</translation>
    </message>
    <message>
        <source>监视器落后：丢弃了 %1 段数据</source>
        <translation>The monitors fell behind: %1 chunks dropped</translation>
    </message>
    <message>
        <source>UART%1：终端请连接 %2</source>
        <translation>UART%1: attach to %2</translation>
    </message>
    <message>
        <source>UART%1：无法建立虚拟串口：%2</source>
        <translation>UART%1: no virtual port: %2</translation>
    </message>
    <message>
        <source>世界</source>
        <translation>World</translation>
    </message>
    <message>
        <source>世界文件：串口上的虚拟设备、网络上的虚拟对端、输入上的信号</source>
        <translation>World file: virtual devices on the serial ports, virtual peers on the network, signals on the inputs</translation>
    </message>
    <message>
        <source>选择世界文件</source>
        <translation>Choose a world file</translation>
    </message>
    <message>
        <source>世界文件 (*.yaml *.yml);;所有文件 (*)</source>
        <translation>World files (*.yaml *.yml);;All files (*)</translation>
    </message>
    <message>
        <source>世界文件有错：%1</source>
        <translation>World file error: %1</translation>
    </message>
    <message>
        <source>虚拟时间：世界 %1 允许连接真实网络，本次运行使用真实时钟</source>
        <translation>virtual time: the world %1 lets connections reach the real network; this run uses the real clock</translation>
    </message>
    <message>
        <source>虚拟时间：编辑器的调试器已附加，真实的对端无法快进；运行没有开始（先断开调试器，或在设置中选择真实时钟）</source>
        <translation>virtual time: an editor's debugger is attached, and real peers cannot be fast-forwarded; the run did not start (detach the debugger, or choose the real clock in Settings)</translation>
    </message>
    <message>
        <source>虚拟时间：UART%1 连接着 %2，真实的对端无法快进；运行没有开始（把它的串口选为“无”，或在设置中选择真实时钟）</source>
        <translation>virtual time: UART%1 is bridged to %2, and real peers cannot be fast-forwarded; the run did not start (choose &quot;none&quot; for its port, or the real clock in Settings)</translation>
    </message>
</context>
<context>
    <name>CSettingDialog</name>
    <message>
        <source>参数设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>脚本正在运行：设备设置在下次运行时生效。</source>
        <translation>A script is running: the device settings take effect at the next run.</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>序列号：</source>
        <translation>Serial number: </translation>
    </message>
    <message>
        <source>指示灯个数：</source>
        <translation>LEDs:</translation>
    </message>
    <message>
        <source>输出个数：</source>
        <translation>Outputs:</translation>
    </message>
    <message>
        <source>电平输入个数：</source>
        <translation>Digital inputs:</translation>
    </message>
    <message>
        <source>模拟量输入个数：</source>
        <translation>Analog inputs:</translation>
    </message>
    <message>
        <source>串口个数：</source>
        <translation>Serial ports:</translation>
    </message>
    <message>
        <source>窗口</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>日志最多行数：</source>
        <translation>Log lines kept:</translation>
    </message>
    <message>
        <source>桌面默认程序</source>
        <translation>the desktop&apos;s default program</translation>
    </message>
    <message>
        <source>点击日志中的“at 文件:行”时运行的命令，例如 code -g {file}:{line}</source>
        <translation>The command run when you click &quot;at FILE:LINE&quot; in the log, e.g. code -g {file}:{line}</translation>
    </message>
    <message>
        <source>编辑器命令：</source>
        <translation>Editor command:</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>As the system</translation>
    </message>
    <message>
        <source>语言：</source>
        <translation>Language:</translation>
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
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>编辑器通过此端口（仅 127.0.0.1）附加调试器，调试窗口的下一次运行；0 为关闭</source>
        <translation>Editors attach a debugger on this port (127.0.0.1 only) to debug the window&apos;s next run; 0 is off</translation>
    </message>
    <message>
        <source>调试端口：</source>
        <translation>Debug port:</translation>
    </message>
    <message>
        <source>真实时间</source>
        <translation>Real time</translation>
    </message>
    <message>
        <source>虚拟时间 1×</source>
        <translation>Virtual time 1×</translation>
    </message>
    <message>
        <source>虚拟时间 10×</source>
        <translation>Virtual time 10×</translation>
    </message>
    <message>
        <source>虚拟时间 100×</source>
        <translation>Virtual time 100×</translation>
    </message>
    <message>
        <source>虚拟时间 尽快</source>
        <translation>Virtual time, as fast as possible</translation>
    </message>
    <message>
        <source>虚拟时间只随脚本运行而走，脚本等待时跳到下一件到期的事；运行时不连接主机串口</source>
        <translation>Virtual time moves only as the script runs and jumps to the next due thing when the script waits; its runs leave the host&apos;s serial ports unattached</translation>
    </message>
    <message>
        <source>时钟：</source>
        <translation>Clock:</translation>
    </message>
    <message>
        <source>每次运行前清除日志</source>
        <translation>Clear the log before each run</translation>
    </message>
    <message>
        <source>不写入文件</source>
        <translation>No file</translation>
    </message>
    <message>
        <source>日志同时追加写入这个文件</source>
        <translation>The log is also appended to this file</translation>
    </message>
    <message>
        <source>日志文件：</source>
        <translation>Log file:</translation>
    </message>
</context>
<context>
    <name>DebugPort</name>
    <message>
        <source>另一个程序正在使用这个端口</source>
        <translation>another program uses the port</translation>
    </message>
    <message>
        <source>不允许（1024 以下的端口需要特权）</source>
        <translation>not allowed (ports below 1024 need privileges)</translation>
    </message>
</context>
<context>
    <name>FindBar</name>
    <message>
        <source>未找到</source>
        <translation>Not found</translation>
    </message>
    <message>
        <source>查找：</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>上一个</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一个</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>关闭查找</source>
        <translation>Close the find bar</translation>
    </message>
</context>
<context>
    <name>IoMonitor</name>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>查找（回车）</source>
        <translation>Find (Enter)</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>发给脚本的数据（↑↓ 历史）</source>
        <translation>Data for the script (Up/Down: history)</translation>
    </message>
    <message>
        <source>行尾</source>
        <translation>Line ending</translation>
    </message>
    <message>
        <source>按十六进制字节发送，例如 01 03 00 00</source>
        <translation>Send hex bytes, e.g. 01 03 00 00</translation>
    </message>
</context>
<context>
    <name>LogView</name>
    <message>
        <source>查找(&amp;F)...</source>
        <translation>&amp;Find...</translation>
    </message>
    <message>
        <source>查找下一个</source>
        <translation>Find Next</translation>
    </message>
    <message>
        <source>查找上一个</source>
        <translation>Find Previous</translation>
    </message>
    <message>
        <source>清除(&amp;C)</source>
        <translation>&amp;Clear</translation>
    </message>
    <message>
        <source>另存为(&amp;S)...</source>
        <translation>&amp;Save As...</translation>
    </message>
    <message>
        <source>自动换行(&amp;W)</source>
        <translation>&amp;Word Wrap</translation>
    </message>
    <message>
        <source>显示 UTF-8 文本(&amp;U)</source>
        <translation>Show &amp;UTF-8 Text</translation>
    </message>
    <message>
        <source>等宽字体(&amp;M)</source>
        <translation>&amp;Monospace Font</translation>
    </message>
    <message>
        <source>时间戳(&amp;T)</source>
        <translation>&amp;Timestamps</translation>
    </message>
</context>
<context>
    <name>ManualWindow</name>
    <message>
        <source>Corvane 手册</source>
        <translation>Corvane manual</translation>
    </message>
    <message>
        <source>搜索手册（回车查找下一个）</source>
        <translation>Search the manual (Enter: next match)</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>目录</source>
        <translation>Contents</translation>
    </message>
    <message>
        <source>%1（%2 处）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>没有找到“%1”</source>
        <translation>“%1” not found</translation>
    </message>
</context>
<context>
    <name>Plotter</name>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>导出 CSV...</source>
        <translation>Export CSV...</translation>
    </message>
</context>
<context>
    <name>PortChooser</name>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>这个串口不连接主机端口</source>
        <translation>This UART is not bridged to a host port</translation>
    </message>
    <message>
        <source>新建一个虚拟串口，终端程序连接它的另一端</source>
        <translation>Make a virtual port; a terminal program attaches to its other end</translation>
    </message>
    <message>
        <source>世界文件中的设备 %1 连接在这个串口上</source>
        <translation>The world file&apos;s device %1 is on this serial port</translation>
    </message>
</context>
<context>
    <name>RuntimeNotice</name>
    <message>
        <source>存储文件夹在 %1（程序所在的文件夹不存放用户数据）</source>
        <translation>storage folders are in %1 (the program&apos;s folder is not for user data)</translation>
    </message>
    <message>
        <source>已连接到本次运行的另一个 UART</source>
        <translation>already bridged to another UART</translation>
    </message>
    <message>
        <source>被另一个程序占用，pid %1</source>
        <translation>in use by another program, pid %1</translation>
    </message>
    <message>
        <source>被另一个程序占用：%1，pid %2</source>
        <translation>in use by another program: %1, pid %2</translation>
    </message>
    <message>
        <source>UART%1 的主机端口 %2 无法打开（%3）</source>
        <translation>UART%1 on %2: cannot open it (%3)</translation>
    </message>
    <message>
        <source>UART%1 的主机端口 %2 写入失败（%3），端口已关闭</source>
        <translation>UART%1 on %2: writing failed (%3); the port is closed</translation>
    </message>
    <message>
        <source>UART%1 的主机端口 %2 出错（%3），端口已关闭</source>
        <translation>UART%1 on %2: the port failed (%3) and is closed</translation>
    </message>
    <message>
        <source>%1 是加密的脚本，解密后不是文本：密钥很可能不对（CORVANE_KEY_WORD 或 corvane-run --key-word）</source>
        <translation>%1 is encrypted and does not decrypt to text: the key word is likely wrong (CORVANE_KEY_WORD, or corvane-run --key-word)</translation>
    </message>
</context>
<context>
    <name>SocketView</name>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>对端</source>
        <translation>Peer</translation>
    </message>
    <message>
        <source>发送字节</source>
        <translation>Bytes sent</translation>
    </message>
    <message>
        <source>接收字节</source>
        <translation>Bytes received</translation>
    </message>
    <message>
        <source>套接字 %1</source>
        <translation>Socket %1</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>open</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>closed</translation>
    </message>
</context>
<context>
    <name>Timeline</name>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
</context>
<context>
    <name>WorldChooser</name>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>脚本连接主机的串口和网络</source>
        <translation>The script reaches the host&apos;s serial ports and network</translation>
    </message>
    <message>
        <source>选择世界文件…</source>
        <translation>Choose a world file…</translation>
    </message>
</context>
</TS>
