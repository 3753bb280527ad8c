<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>ConfigButton</name>
    <message>
        <source>设置</source>
        <translation>Setup</translation>
    </message>
</context>
<context>
    <name>ConfigWindow</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>配 置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>投屏模式</source>
        <translation>Mirror mode</translation>
    </message>
    <message>
        <source>截屏设置</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>音频设备</source>
        <translation>Audio device</translation>
    </message>
    <message>
        <source>切换分屏</source>
        <translation>Screen</translation>
    </message>
    <message>
        <source>办公模式</source>
        <translation>Office</translation>
    </message>
    <message>
        <source>影音模式</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>性能模式</source>
        <translation>Performance</translation>
    </message>
    <message>
        <source>模式1（固定帧率）</source>
        <translation>Mode 1 (steady frame rate)</translation>
    </message>
    <message>
        <source>模式2（画面变化时截屏）</source>
        <translation>Mode 2 (on screen changes)</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>这台电脑的声音（默认播放设备）</source>
        <translation>This computer's sound (default playback device)</translation>
    </message>
    <message>
        <source>默认麦克风（默认录制设备）</source>
        <translation>Default microphone (default recording device)</translation>
    </message>
    <message>
        <source>默认通信设备</source>
        <translation>Default communication device</translation>
    </message>
    <message>
        <source>显示器</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>一个窗口…</source>
        <translation>A window…</translation>
    </message>
    <message>
        <source>开始投屏时在桌面的对话框中选择</source>
        <translation>Picked in the desktop's dialog when mirroring starts</translation>
    </message>
</context>
<context>
    <name>ExitButton</name>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>FullscreenButton</name>
    <message>
        <source>退出全屏</source>
        <translation>Leave full screen</translation>
    </message>
    <message>
        <source>开启全屏</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>退出
全屏</source>
        <translation>Exit full
screen</translation>
    </message>
    <message>
        <source>开启
全屏</source>
        <translation>Full
screen</translation>
    </message>
</context>
<context>
    <name>GraphicsButton</name>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
</context>
<context>
    <name>HistoryPanel</name>
    <message>
        <source>历史保存主机</source>
        <translation>Saved receivers</translation>
    </message>
</context>
<context>
    <name>HoldActions</name>
    <message>
        <source>暂停投屏</source>
        <translation>Pause mirroring</translation>
    </message>
    <message>
        <source>黑屏</source>
        <translation>Blank the receiver</translation>
    </message>
    <message>
        <source>继续投屏</source>
        <translation>Resume mirroring</translation>
    </message>
</context>
<context>
    <name>MainButton</name>
    <message>
        <source>%1，点击结束投屏</source>
        <translation>%1, click to stop mirroring</translation>
    </message>
    <message>
        <source>正在连接，点击取消</source>
        <translation>Connecting, click to cancel</translation>
    </message>
    <message>
        <source>正在停止投屏</source>
        <translation>Stopping</translation>
    </message>
    <message>
        <source>结束投屏</source>
        <translation>Stop mirroring</translation>
    </message>
    <message>
        <source>开始投屏</source>
        <translation>Start mirroring</translation>
    </message>
    <message>
        <source>点击开始投屏</source>
        <translation>Click to mirror</translation>
    </message>
    <message>
        <source>正在投屏</source>
        <translation>Mirroring</translation>
    </message>
    <message>
        <source>点击结束投屏</source>
        <translation>Click to stop</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>正在停止…</source>
        <translation>Stopping…</translation>
    </message>
    <message>
        <source>点击取消</source>
        <translation>Click to cancel</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>已黑屏</source>
        <translation>Blanked</translation>
    </message>
    <message>
        <source>投屏已暂停</source>
        <translation>mirroring paused</translation>
    </message>
    <message>
        <source>黑屏中</source>
        <translation>receiver blanked</translation>
    </message>
    <message>
        <source>无法保存设置（磁盘可能已满），下次启动时将使用原来的设置。</source>
        <translation>The settings could not be saved (the disk may be full); the next start uses the earlier settings.</translation>
    </message>
    <message>
        <source>无法保存主机历史记录（磁盘可能已满），原来的记录保持不变。</source>
        <translation>The receiver history could not be saved (the disk may be full); the earlier history stays as it was.</translation>
    </message>
    <message>
        <source>主机历史记录已损坏，无法读取，已另存为 %1。历史记录将重新开始。</source>
        <translation>The receiver history could not be read; it was kept as %1, and a new history starts.</translation>
    </message>
    <message>
        <source>“%1”（%2）上次投屏时要求输入投屏码，这次却说不需要。它可能是冒充的主机。仍要投屏吗？</source>
        <translation>“%1” (%2) asked for a casting PIN last time and now says it needs none. It may be another device posing as it. Mirror to it anyway?</translation>
    </message>
    <message>
        <source>%1，%2 帧/秒，最高 %3 kbit/s</source>
        <translation>%1, %2 frames/s, at most %3 kbit/s</translation>
    </message>
    <message>
        <source>屏幕原尺寸</source>
        <translation>the screen's own size</translation>
    </message>
    <message>
        <source>正在投屏。退出将结束投屏，确定要退出吗？</source>
        <translation>Mirroring is on. Quitting ends it. Quit anyway?</translation>
    </message>
    <message>
        <source>选择要投屏的主机</source>
        <translation>Choose the receiver to mirror to</translation>
    </message>
    <message>
        <source>Tavi投屏</source>
        <translation>TaviClient</translation>
    </message>
    <message>
        <source>未投屏</source>
        <translation>not mirroring</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>connecting</translation>
    </message>
    <message>
        <source>等待输入投屏码</source>
        <translation>waiting for the casting PIN</translation>
    </message>
    <message>
        <source>正在投屏</source>
        <translation>mirroring</translation>
    </message>
    <message>
        <source>正在停止</source>
        <translation>stopping</translation>
    </message>
    <message>
        <source>正在重新连接</source>
        <translation>reconnecting</translation>
    </message>
    <message>
        <source>连接中断，正在重新连接…</source>
        <translation>Connection lost, reconnecting…</translation>
    </message>
    <message>
        <source>请选择主机</source>
        <translation>Choose a receiver</translation>
    </message>
    <message>
        <source>TaviClient</source>
        <translation>TaviClient</translation>
    </message>
    <message>
        <source>请输入正确的IPv4地址，例如 192.168.1.20</source>
        <translation>Please enter a valid IPv4 address, for example 192.168.1.20</translation>
    </message>
    <message>
        <source>“%1”（%2）未接受投屏码，它可能已更改。请输入接收器屏幕上现在显示的投屏码。</source>
        <translation>“%1” (%2) did not accept the casting PIN; it may have changed. Enter the PIN its screen shows now.</translation>
    </message>
    <message>
        <source>接收器“%1”（%2）没有应答。请确认它已开机，并与本机在同一网络中。</source>
        <translation>Receiver “%1” (%2) did not answer. Check that it is switched on and on the same network as this computer.</translation>
    </message>
    <message>
        <source>无法连接接收器“%1”（%2），或它没有及时应答。请检查接收器和网络。</source>
        <translation>Could not connect to receiver “%1” (%2), or it did not answer in time. Check the receiver and the network.</translation>
    </message>
    <message>
        <source>接收器“%1”（%2）拒绝了登录（代码 %3）。</source>
        <translation>Receiver “%1” (%2) refused the login (code %3).</translation>
    </message>
    <message>
        <source>接收器“%1”（%2）的屏幕已满，请稍后再试。</source>
        <translation>All screen places of receiver “%1” (%2) are taken. Please try again later.</translation>
    </message>
    <message>
        <source>接收器“%1”（%2）拒绝了投屏（代码 %3）。</source>
        <translation>Receiver “%1” (%2) refused the mirroring (code %3).</translation>
    </message>
    <message>
        <source>无法开始录制屏幕和声音。详情请见日志 tavi_cm.log。</source>
        <translation>Could not start capturing the screen and sound. See the log tavi_cm.log for details.</translation>
    </message>
    <message>
        <source>接收器“%1”（%2）结束了投屏。</source>
        <translation>Receiver “%1” (%2) ended the mirroring.</translation>
    </message>
    <message>
        <source>与接收器“%1”（%2）的连接中断了。</source>
        <translation>The connection to receiver “%1” (%2) was lost.</translation>
    </message>
    <message>
        <source>接收器“%1”（%2）不再应答，投屏已结束。</source>
        <translation>Receiver “%1” (%2) stopped answering; the mirroring has ended.</translation>
    </message>
    <message>
        <source>本机桌面已停止共享屏幕</source>
        <translation>This computer's desktop stopped sharing the screen</translation>
    </message>
    <message>
        <source>已在本机取消共享屏幕</source>
        <translation>The screen share was cancelled on this computer</translation>
    </message>
    <message>
        <source>此桌面没有屏幕录制服务。请安装 xdg-desktop-portal 和与桌面相符的后端（GNOME 用 xdg-desktop-portal-gnome，KDE 用 xdg-desktop-portal-kde，sway 等 wlroots 桌面用 xdg-desktop-portal-wlr），然后重新登录。</source>
        <translation>This desktop has no screen-cast service. Install xdg-desktop-portal and the back end for your desktop (xdg-desktop-portal-gnome for GNOME, xdg-desktop-portal-kde for KDE, xdg-desktop-portal-wlr for sway and other wlroots desktops), then log in again.</translation>
    </message>
    <message>
        <source>录制屏幕和声音中断了：%1</source>
        <translation>Capturing the screen and sound stopped: %1</translation>
    </message>
    <message>
        <source>无法开始录制屏幕和声音：%1</source>
        <translation>Could not start capturing the screen and sound: %1</translation>
    </message>
    <message>
        <source>接收器“%1”没有应答…</source>
        <translation>Receiver “%1” is not answering…</translation>
    </message>
    <message>
        <source>共享的窗口已关闭，投屏已结束。</source>
        <translation>The shared window was closed; the mirroring has ended.</translation>
    </message>
    <message>
        <source>共享的窗口已关闭，已改为共享屏幕。</source>
        <translation>The shared window was closed; the screen is shared instead.</translation>
    </message>
    <message>
        <source>无法共享这个窗口（它可能已经关闭），将继续共享屏幕。</source>
        <translation>The window cannot be shared (it may have been closed); the screen stays shared.</translation>
    </message>
</context>
<context>
    <name>QPinLineEdit</name>
    <message>
        <source>投屏码</source>
        <translation>Casting PIN</translation>
    </message>
    <message>
        <source>确 定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取 消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请输入接收器屏幕上显示的投屏码</source>
        <translation>Enter the casting PIN shown on the receiver's screen</translation>
    </message>
</context>
<context>
    <name>ServerInfoWindow</name>
    <message>
        <source>主机详细信息</source>
        <translation>Receiver details</translation>
    </message>
    <message>
        <source>主机名:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>IP地址:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>序列号:</source>
        <translation>Serial:</translation>
    </message>
    <message>
        <source>删除主机</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>ServerPanel</name>
    <message>
        <source>选择主机</source>
        <translation>Choose a receiver</translation>
    </message>
    <message>
        <source>正在查找主机…</source>
        <translation>Searching for receivers…</translation>
    </message>
    <message>
        <source>未找到主机。
请检查电脑与Tavi是否连接在同一网络，或点击右上角的菜单，选择“手动添加主机”，按地址添加。</source>
        <translation>No receiver found.
Check that this computer and the Tavi receiver are on the same network, or add one by its address: open the menu at the top right and choose “Add receiver”.</translation>
    </message>
    <message>
        <source>未连接网络，无法查找主机。请检查网络连接。</source>
        <translation>No network is connected, so no receiver can be found. Please check the network connection.</translation>
    </message>
</context>
<context>
    <name>ServerPanelMenu</name>
    <message>
        <source>历史保存主机</source>
        <translation>Saved receivers</translation>
    </message>
    <message>
        <source>手动添加主机</source>
        <translation>Add receiver</translation>
    </message>
</context>
<context>
    <name>SetupWindow</name>
    <message>
        <source>手动添加主机</source>
        <translation>Add receiver</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>例如 192.168.1.20</source>
        <translation>for example 192.168.1.20</translation>
    </message>
    <message>
        <source>请输入IPv4地址，例如 192.168.1.20</source>
        <translation>Enter an IPv4 address, e.g. 192.168.1.20</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>显示窗口</source>
        <translation>Show window</translation>
    </message>
    <message>
        <source>开始投屏</source>
        <translation>Start mirroring</translation>
    </message>
    <message>
        <source>结束投屏</source>
        <translation>Stop mirroring</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>未选择主机</source>
        <translation>no receiver chosen</translation>
    </message>
    <message>
        <source>TaviClient：%1（%2）</source>
        <translation>TaviClient: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>WindowPicker</name>
    <message>
        <source>选择要共享的窗口</source>
        <translation>Choose the window to share</translation>
    </message>
    <message>
        <source>没有可以共享的窗口。</source>
        <translation>There is no window to share.</translation>
    </message>
    <message>
        <source>投屏时只共享这个窗口：</source>
        <translation>Share only this window while mirroring:</translation>
    </message>
    <message>
        <source>窗口</source>
        <translation>Windows</translation>
    </message>
    <message>
        <source>共享</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>共享所选窗口</source>
        <translation>Share the chosen window</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>（无标题）</source>
        <translation>(untitled)</translation>
    </message>
</context>
</TS>