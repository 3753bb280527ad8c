#include "MainWindow.h"

#include <QDBusConnection>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsWidget>
#include <QMenu>
#include <QSet>

#include <cstring>

#include "AutoSelection.h"
#include "ConfigButton.h"
#include "ConfigCloseButton.h"
#include "ConfigWindow.h"
#include "ExitButton.h"
#include "FullscreenButton.h"
#include "GraphicsStyle.h"
#include "HoldActions.h"
#include "Ipv4Address.h"
#include "MainButton.h"
#include "MessagePresenter.h"
#include "MinimizeButton.h"
#include "QPinLineEdit.h"
#include "ReceiverName.h"
#include "RoundedRectButton.h"
#include "ServerPanel.h"
#include "TrayIcon.h"

namespace {

constexpr int kWidth = 322;
constexpr int kHeight = 495;
constexpr int kSweepIntervalMs = 5000;
constexpr int kDeviceNameBytes = 128;
// The status line under the mirror button, above the band.
constexpr qreal kStatusTop = 308;
constexpr qreal kStatusMargin = 12;

// The engine's audio devices by name, ids 0 on.
QStringList audioDeviceNames(StewardIntf* engine) {
    QStringList names;
    const int count = engine->audioDeviceCount();
    for (int i = 0; i < count; ++i) {
        char name[kDeviceNameBytes] = {};
        engine->audioDeviceName(i, name);
        name[kDeviceNameBytes - 1] = '\0';  // a name that filled the buffer stays bounded
        names << QString::fromUtf8(name);
    }
    return names;
}

// The screens by the names the media library knows them by, in its order;
// empty when it cannot name one of them.
QStringList screenNames(StewardIntf* engine, int screens) {
    QStringList names;
    for (int i = 0; i < screens; ++i) {
        char name[kDeviceNameBytes] = {};
        if (engine->screenName(i, name) != 0)
            return {};
        name[kDeviceNameBytes - 1] = '\0';
        names << QString::fromUtf8(name);
    }
    return names;
}

// A window's icon as the media library hands it: ARGB rows, not premultiplied.
QImage windowIcon(const _WindowInfo& info) {
    constexpr int kMaxSide = 32;
    const int side = info.iconSize;
    if (side <= 0 || side > kMaxSide)
        return {};
    QImage icon(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        std::memcpy(icon.scanLine(y), info.icon + y * side, size_t(side) * sizeof(uint32_t));
    return icon;
}

// The windows the media library lists at this moment, with titles and
// icons, but this program's own: the receiver has no use for its settings.
QVector<WindowPicker::Entry> listedWindows(StewardIntf* engine) {
    QSet<quint32> own;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        own.insert(quint32(widget->internalWinId()));
    QVector<WindowPicker::Entry> windows;
    const int count = engine->windowCount();
    for (int i = 0; i < count; ++i) {
        _WindowInfo info{};
        if (engine->windowInfo(i, &info) != 0 || own.contains(info.id))
            continue;  // gone since it was counted, or ours
        info.title[sizeof info.title - 1] = '\0';
        windows.append({info.id, QString::fromUtf8(info.title), windowIcon(info)});
    }
    return windows;
}

// What one mirror mode sends: "1920×1080，15 帧/秒，最高 4000 kbit/s".
QString modeDetail(const _EncoderSettings& settings) {
    const QString size = settings.width > 0 && settings.height > 0
                             ? QStringLiteral("%1×%2").arg(settings.width).arg(settings.height)
                             : MainWindow::tr("屏幕原尺寸");
    return MainWindow::tr("%1，%2 帧/秒，最高 %3 kbit/s").arg(size).arg(settings.framerate).arg(settings.maxbitrate);
}

// The same for each mode the settings window offers, as the settings file
// gives it; empty where the file has no usable section.
QStringList modeDetails(StewardIntf* engine) {
    QStringList details;
    for (int mode : {kMirrorModeOffice, kMirrorModeVideo, kMirrorModePerformance}) {
        _EncoderSettings settings{};
        details << (engine->modeSettings(mode, &settings) == 0 ? modeDetail(settings) : QString());
    }
    return details;
}

}  // namespace

MainWindow::MainWindow(QWidget* host, const EngineFactory& createEngine, MessagePresenter* messages)
    : GraphicsWindow(new QGraphicsScene(0, 0, kWidth, kHeight), host), host_(host), messages_(messages) {
    // The window hides in the tray, dialogs open and close: none of that
    // ends the program, only quitProgram does.
    QApplication::setQuitOnLastWindowClosed(false);
    host_->installEventFilter(this);
    // The desktop session ends: the program goes with it. Before Qt closes
    // the windows, so that the host's close is not taken for the tray's and
    // refused, which would cancel the log-out.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &MainWindow::quitProgram);
    setFixedSize(kWidth, kHeight);
    setWindowTitle(tr("Tavi投屏"));  // the host widget shows it
    scene()->setBackgroundBrush(Qt::white);
    style_ = std::make_unique<GraphicsStyle>();
    buildScene();

    engine_ = createEngine(this);
    mirroring_ = std::make_unique<MirrorController>(engine_);
    keepMirroring();
    buildConfigWindow();

    qRegisterMetaType<Reason>("Reason");
    qRegisterMetaType<ServerList::ServerInfo>("ServerList::ServerInfo");
    inboxTimer_.setSingleShot(true);
    inboxTimer_.setInterval(kReplyBatchMs);
    connect(&inboxTimer_, &QTimer::timeout, this, &MainWindow::takeReplies);
    connect(this, &MainWindow::callEndSignal, this, &MainWindow::callEndSlot, Qt::QueuedConnection);
    connect(this, &MainWindow::callUpdateSignal, this, &MainWindow::callUpdateSlot, Qt::QueuedConnection);
    connect(this, &MainWindow::linkSilentSignal, mirroring_.get(), &MirrorController::linkSilent, Qt::QueuedConnection);
    connect(mirroring_.get(), &MirrorController::answeringChanged, this, &MainWindow::showAnswering);
    // Queued as the failure it explains is, and so before it.
    connect(
        this, &MainWindow::mediaFailureSignal, this, [this](const QString& why) { mediaWhy_ = why; },
        Qt::QueuedConnection);
    connect(mirroring_.get(), &MirrorController::stateChanged, this, &MainWindow::showMirrorState);
    connect(mirroring_.get(), &MirrorController::failed, this, &MainWindow::mirrorFailed);
    connect(mirroring_.get(), &MirrorController::sweepRequested, this, [this] {
        sweep();
        sweepTimer_.stop();
    });
    connect(mirroring_.get(), &MirrorController::receiverConfirmed, this,
            [this](const ServerList::ServerInfo& info) { confirmed_ = info; });
    connect(mirroring_.get(), &MirrorController::pinRequested, this, &MainWindow::showPinDialog);

    history_.setProblemHandler([this](HistoryList::Problem problem) { tellHistoryProblem(problem); });
    history_.load();

    sweepTimer_.setInterval(kSweepIntervalMs);
    connect(&sweepTimer_, &QTimer::timeout, this, &MainWindow::sweep);
    quitBound_.setSingleShot(true);
    quitBound_.setInterval(kQuitHangUpBoundMs);
    connect(&quitBound_, &QTimer::timeout, this, [this] {
        qDebug() << "quit: no hang-up within" << kQuitHangUpBoundMs << "ms, ending all the same";
        endProgram();
    });
    cueTimer_.setInterval(kCueBlinkMs);
    connect(&cueTimer_, &QTimer::timeout, this, &MainWindow::blinkCue);

    buildTrayIcon();
    buildHoldControls();

    setCurrentServer(-1);
    sweep();
    sweepTimer_.start();
}

MainWindow::~MainWindow() {
    // Nothing may paint once the style is gone, so the other window goes first.
    configWindow_.reset();
    delete pinDialog_.data();
    keeper_.reset();
    // The engine's destruction ends a wait for the receiver under way (a
    // login that is never answered, a hang-up that is not taken), so that
    // the program is gone at once; the worker calls the engine no more.
    mirroring_->close();
    delete engine_;
    mirroring_.reset();
    style_.reset();
    history_.setProblemHandler(nullptr);  // no one is left to tell
    history_.save();
}

// The engine and the settings window start with the choices of the last run
// (the defaults the first time): video mode, the default playback device,
// the first screen, constant-rate capture.
void MainWindow::buildConfigWindow() {
    audioDevices_ = audioDeviceNames(engine_);
    const int screens = engine_->screenCount();
    screenNames_ = screenNames(engine_, screens);
    choices_ = userChoices_.load(audioDevices_, screenNames_, screens);
    engine_->setMirrorMode(choices_.mirrorMode);
    engine_->setAudioDevice(choices_.audioDevice);
    engine_->setScreen(choices_.screen);
    if (choices_.changeDriven)
        mirroring_->setCaptureMode(true);

    configWindow_ = std::make_unique<ConfigWindow>(audioDevices_, screens, choices_.mirrorMode, nullptr);
    configWindow_->showChoices(choices_);
    configWindow_->showModeDetails(modeDetails(engine_));
    configWindow_->showScreenNames(screenNames_);
    configWindow_->offerWindows(engine_->windowChoice(), [this] { return listedWindows(engine_); });
    ConfigWindow* window = configWindow_.get();
    MirrorController* mirroring = mirroring_.get();
    connect(window, &ConfigWindow::mirrorModeChosen, mirroring, &MirrorController::setMirrorMode);
    connect(window, &ConfigWindow::captureModeChosen, mirroring, &MirrorController::setCaptureMode);
    connect(window, &ConfigWindow::audioDeviceChosen, mirroring, &MirrorController::setAudioDevice);
    connect(window, &ConfigWindow::screenChosen, mirroring, &MirrorController::setScreen);
    // A window is not kept for the next run (its id dies with it): the file
    // keeps the screen chosen before, which the next run shares.
    connect(window, &ConfigWindow::windowChosen, mirroring, &MirrorController::setWindow);
    // Closed since it was listed, or the desktop's dialog cancelled during a
    // call: the screen stays shared.
    connect(mirroring, &MirrorController::windowRefused, this, [this] {
        configWindow_->returnToScreen();
        messages_->information(configWindow_.get(), tr("TaviClient"),
                               tr("无法共享这个窗口（它可能已经关闭），将继续共享屏幕。"));
    });
    // Each choice is kept for the next run at once.
    connect(window, &ConfigWindow::mirrorModeChosen, this,
            [this](int mode) { keepChoice(&Choices::mirrorMode, mode); });
    connect(window, &ConfigWindow::captureModeChosen, this,
            [this](bool changeDriven) { keepChoice(&Choices::changeDriven, changeDriven); });
    connect(window, &ConfigWindow::audioDeviceChosen, this, [this](int id) { keepChoice(&Choices::audioDevice, id); });
    connect(window, &ConfigWindow::screenChosen, this, [this](int index) { keepChoice(&Choices::screen, index); });
}

template <typename Value>
void MainWindow::keepChoice(Value Choices::*choice, Value value) {
    choices_.*choice = value;
    if (!userChoices_.save(choices_, audioDevices_, screenNames_) && !choicesUnsavedTold_) {
        choicesUnsavedTold_ = true;
        tellLater(tr("无法保存设置（磁盘可能已满），下次启动时将使用原来的设置。"));
    }
}

void MainWindow::tellHistoryProblem(HistoryList::Problem problem) {
    switch (problem) {
        case HistoryList::Problem::NotSaved:
            tellLater(tr("无法保存主机历史记录（磁盘可能已满），原来的记录保持不变。"));
            break;
        case HistoryList::Problem::NotRead:
            tellLater(tr("主机历史记录已损坏，无法读取，已另存为 %1。历史记录将重新开始。")
                          .arg(QFileInfo(history_.unreadableFileName()).fileName()));
            break;
    }
}

// From the event loop: a problem may come up in the constructor or in the
// middle of a flow, where a modal message would be out of place.
void MainWindow::tellLater(const QString& text) {
    QTimer::singleShot(0, this, [this, text] { messages_->warning(this, tr("TaviClient"), text); });
}

void MainWindow::buildScene() {
    const GraphicsStyle& style = GraphicsStyle::instance();

    // A plain widget, so that presses on its background drag the window.
    container_ = new QGraphicsWidget;
    container_->resize(kWidth, kHeight);

    auto* minimize = new MinimizeButton(container_);
    minimize->setPos(252, 12);
    connect(minimize, SIGNAL(clicked()), this, SLOT(minimizeSlot()));
    auto* close = new ConfigCloseButton(style.accentColor, container_);
    close->setPos(288, 12);
    connect(close, SIGNAL(clicked()), this, SLOT(closeSlot()));

    scene()->addLine(11, 40, 311, 40, style.accentPen);

    mirrorButton_ = new MainButton(container_);
    mirrorButton_->setPos(40, 62);
    connect(mirrorButton_, &MainButton::clicked, this, &MainWindow::mirrorButtonClicked);
    fullscreenButton_ = new FullscreenButton(container_);
    fullscreenButton_->setPos(190, 237);
    fullscreenButton_->hide();
    connect(fullscreenButton_, SIGNAL(clicked(bool)), this, SLOT(fullscreen(bool)));

    scene()->addLine(0, 332, 163, 332, QPen(style.lavenderColor, 3));
    scene()->addLine(163, 332, 326, 332, QPen(style.orangeColor, 3));
    scene()->addRect(0, 332.5, 326, 90, Qt::NoPen, style.accentColor);

    selector_ = new RoundedRectButton(QSizeF(262, 39), container_);
    selector_->setPos(30, 359);
    selector_->setChecked(true);
    connect(selector_, SIGNAL(clicked()), this, SLOT(requestServerPanel()));
    auto* settings = new ConfigButton(container_);
    settings->setPos(29, 442);
    connect(settings, SIGNAL(clicked()), this, SLOT(requestConfigPanel()));
    auto* exit = new ExitButton(container_);
    exit->setPos(227, 448);
    connect(exit, SIGNAL(clicked()), this, SLOT(quitProgram()));

    status_ = new QGraphicsSimpleTextItem(container_);
    status_->setFont(GraphicsStyle::yaHei(9));
    status_->setBrush(style.rowTextColor);

    scene()->addItem(container_);
    // The keyboard's, once the window is active; Tab goes round the others.
    const QList<GraphicsButton*> tabOrder{mirrorButton_, fullscreenButton_, selector_, settings, exit, minimize, close};
    for (int i = 0; i < tabOrder.size(); ++i) {
        tabOrder[i]->setFocusPolicy(Qt::StrongFocus);
        if (i > 0)
            QGraphicsWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    selector_->setAccessibleDescription(tr("选择要投屏的主机"));
    mirrorButton_->setFocus();

    serverPanel_ = new ServerPanel(&discovered_, &history_, nullptr);
    scene()->addItem(serverPanel_);
    serverPanel_->setPos(0, 0);
    serverPanel_->hide();
    connect(serverPanel_, SIGNAL(selected(int)), this, SLOT(selectServer(int)));
    connect(serverPanel_, SIGNAL(manualSetupServer(QUrl)), this, SLOT(addServerSlot(QUrl)));
}

void MainWindow::buildTrayIcon() {
    tray_ = new TrayIcon(this);
    connect(tray_, &TrayIcon::showWindowRequested, this, &MainWindow::bringForward);
    connect(tray_, &TrayIcon::mirrorRequested, this, &MainWindow::mirrorButtonClicked);
    connect(tray_, &TrayIcon::quitRequested, this, &MainWindow::quitProgram);
    if (TrayIcon::available())
        tray_->show();
}

void MainWindow::buildHoldControls() {
    holdActions_ = new HoldActions(this);
    tray_->addMirrorActions(holdActions_->actions());
    connect(holdActions_, &HoldActions::holdRequested, mirroring_.get(), &MirrorController::setHold);
    connect(mirroring_.get(), &MirrorController::holdChanged, this, &MainWindow::showHold);
    connect(mirrorButton_, &MainButton::menuRequested, this, [this](const QPoint& at) {
        if (mirroring_->state() == MirrorController::State::Mirroring)
            QMenu::exec(holdActions_->actions(), at, nullptr, host_);
    });
}

void MainWindow::showHold(MirrorController::Hold hold) {
    using Hold = MirrorController::Hold;
    mirrorButton_->setHeldCaption(hold == Hold::Paused    ? tr("已暂停")
                                  : hold == Hold::Blanked ? tr("已黑屏")
                                                          : QString());
    mirrorButton_->update();
    updateTrayStatus();
}

QString MainWindow::holdText(MirrorController::Hold hold) const {
    switch (hold) {
        case MirrorController::Hold::Paused: return tr("投屏已暂停");
        case MirrorController::Hold::Blanked: return tr("黑屏中");
        case MirrorController::Hold::None: break;
    }
    return tr("正在投屏");
}

void MainWindow::updateTrayStatus() {
    using State = MirrorController::State;
    QString state;
    switch (mirroring_->state()) {
        case State::Idle: state = tr("未投屏"); break;
        case State::Confirming:
        case State::Connecting:
        case State::Starting: state = tr("正在连接"); break;
        case State::WaitingForPin: state = tr("等待输入投屏码"); break;
        case State::Mirroring: state = holdText(mirroring_->hold()); break;
        case State::Stopping: state = tr("正在停止"); break;
        case State::Reconnecting: break;
    }
    // Its tries go through the states of a start: the tray says what for.
    if (mirroring_->reconnecting())
        state = tr("正在重新连接");
    const bool mirroring = mirroring_->state() == State::Mirroring;
    holdActions_->show(mirroring, mirroring_->hold());
    tray_->setHeld(mirroring_->hold() != MirrorController::Hold::None);
    tray_->setStatus(state, ReceiverName::shown(selected_.name), mirroring,
                     receiverChosen() || mirroring_->state() != State::Idle);
}

// One queued call per batch of replies, not one per reply: a flood of them
// must not bury the window's own events.
void MainWindow::onServerDetected(const _ServerInfo* info) {
    if (inbox_.put(ServerList::ServerInfo::fromRecord(*info)))
        QMetaObject::invokeMethod(
            this, [this] { inboxTimer_.start(); }, Qt::QueuedConnection);
}

void MainWindow::takeReplies() {
    for (const ServerList::ServerInfo& info : inbox_.take())
        addServerSlot(info);
    if (const int dropped = inbox_.takeDropped())
        qWarning() << "discovery:" << dropped << "replies dropped while" << DiscoveryInbox::kCapacity
                   << "waited to be listed";
}

void MainWindow::onCallEnd(const Reason& reason) { emit callEndSignal(reason); }

void MainWindow::onCallUpdate(bool fullscreen) { emit callUpdateSignal(fullscreen); }

void MainWindow::onLinkSilent(bool silent) { emit linkSilentSignal(silent); }

void MainWindow::onMediaFailure(const char* why) { emit mediaFailureSignal(QString::fromUtf8(why ? why : "")); }

const ServerList::ServerInfo* MainWindow::discoveredAt(int index) const {
    if (index < 0 || index >= discovered_.count())
        return nullptr;
    return &discovered_.entry(index);
}

void MainWindow::sweep() {
    sweepFresh_ = true;
    if (discovered_.leftOut() > 0)
        qWarning() << "discovery:" << discovered_.leftOut() << "receivers of the last sweep left out beyond the first"
                   << ServerList::kMaxReceivers;
    inbox_.clear();  // replies to the last sweep
    discovered_.clear();
    serverPanel_->resetList();
    const int result = engine_->startServerDetecting();
    if (result != 0)
        qDebug() << "startServerDetecting:" << result;
    // The engine fails a sweep only when it could send on no network at all.
    serverPanel_->setNetworkAvailable(result == 0);
    for (int i = 0; i < history_.count(); ++i) {
        const ServerList::ServerInfo& entry = history_.entry(i);
        // The history file is outside input: only real addresses are probed.
        if (Ipv4Address::isValid(entry.ip.toStdString())) {
            _ServerInfo record = entry.toRecord();
            engine_->detectServer(&record);
        }
    }
}

void MainWindow::addServerSlot(ServerList::ServerInfo info) {
    mirroring_->receiverAnswered(info);
    const int index = discovered_.count();
    if (!discovered_.add(info, history_.remembers(info)))
        return;
    serverPanel_->addServer(index, info);
    // The sweep of an attempt under way never changes the receiver it is for.
    if (!autoSelect_ || mirroring_->state() != MirrorController::State::Idle)
        return;
    const AutoSelection::Decision decision =
        AutoSelection::afterAdded(discovered_, history_, index, selected_.ip, sweepFresh_);
    switch (decision.outcome) {
        case AutoSelection::Outcome::Keep: break;
        case AutoSelection::Outcome::Select:
            sweepFresh_ = false;
            setCurrentServer(decision.index);
            break;
        case AutoSelection::Outcome::Clear:
            qInfo() << "discovery: two receivers answer with the same name or serial; the user chooses";
            sweepFresh_ = false;
            setCurrentServer(-1);
            sweepTimer_.start();  // sweeps go on while none is chosen
            break;
    }
}

void MainWindow::setCurrentServer(int index) {
    sweepTimer_.stop();
    const ServerList::ServerInfo* entry = discoveredAt(index);
    const QString name = entry ? ReceiverName::shown(entry->name) : QString();
    if (entry)
        qInfo().noquote() << "receiver chosen:" << name << "at" << entry->ip;
    selector_->setText(entry ? name : tr("请选择主机"));
    selector_->setToolTip(name);
    selected_ = entry ? *entry : ServerList::ServerInfo();
    if (entry)
        qInfo() << "receiver selected:" << entry->name << entry->ip;
    updateTrayStatus();
}

void MainWindow::addServerSlot(QUrl url) {
    sweepTimer_.start();
    const QString host = url.host(QUrl::FullyDecoded);
    if (!Ipv4Address::isValid(host.toStdString())) {
        messages_->information(this, tr("TaviClient"), tr("请输入正确的IPv4地址，例如 192.168.1.20"));
        return;
    }
    ServerList::ServerInfo typed;
    typed.ip = host;
    typed.port = static_cast<quint16>(url.port(-1));
    _ServerInfo record = typed.toRecord();
    engine_->detectServer(&record);
}

void MainWindow::selectServer(int index) {
    qDebug() << "select server: " << index << discovered_.count();
    container_->show();
    serverPanel_->hide();
    mirrorButton_->setFocus();
    const ServerList::ServerInfo* entry = discoveredAt(index);
    if (!entry) {
        // Closed without a choice: the receiver chosen before stays chosen,
        // and with one the sweeps the open list needed stop again.
        if (receiverChosen())
            sweepTimer_.stop();
        return;
    }
    if (mirroring_->state() == MirrorController::State::Mirroring && entry->ip == mirroring_->receiver().ip) {
        // The receiver mirrored to, picked again: the mirror goes on.
        sweepTimer_.stop();
        return;
    }
    mirroring_->forgetPin();
    history_.remember(*entry);
    setCurrentServer(index);
    mirroring_->stop();
}

void MainWindow::requestServerPanel() {
    if (autoSelect_)
        autoSelect_ = false;
    else
        sweep();
    container_->hide();
    serverPanel_->show();
    sweepTimer_.start();
}

void MainWindow::displayChange() { mirroring_->displayChanged(); }

void MainWindow::requestConfigPanel() { configWindow_->showBeside(host_); }

// Into the tray, where there is one. Without one (GNOME, sway) a hidden
// window could not come back: the cross quits, as in other programs, after
// asking while a mirror runs or starts.
void MainWindow::closeSlot() {
    if (TrayIcon::available()) {
        host_->hide();
        tray_->show();
        tray_->windowHidden();
        return;
    }
    if (mirroring_->state() != MirrorController::State::Idle &&
        !messages_->confirm(this, tr("Tavi投屏"), tr("正在投屏。退出将结束投屏，确定要退出吗？")))
        return;
    close();
}

void MainWindow::bringForward() {
    tray_->windowShown();
    host_->showNormal();
    host_->raise();
    host_->activateWindow();
}

void MainWindow::minimizeSlot() { host_->showMinimized(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    quitProgram();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Close && !quitting_) {
        event->ignore();
        closeSlot();
        return true;
    }
    return GraphicsWindow::eventFilter(watched, event);
}

void MainWindow::quitProgram() {
    if (quitting_)
        return;
    quitting_ = true;
    qDebug() << "quit: in state" << mirroring_->state();
    configWindow_->close();
    if (pinDialog_)
        pinDialog_->close();
    tray_->hide();
    host_->hide();
    mirroring_->stop();
    if (mirroring_->state() == MirrorController::State::Idle) {
        endProgram();
        return;
    }
    // The stop runs on the engine's worker; the program ends once it is done.
    connect(mirroring_.get(), &MirrorController::stateChanged, this, [this](MirrorController::State state) {
        if (state == MirrorController::State::Idle)
            endProgram();
    });
    quitBound_.start();
}

void MainWindow::endProgram() {
    quitBound_.stop();
    if (quitReadySent_)
        return;  // the stop came after the bound
    quitReadySent_ = true;
    emit quitReady();
}

// Mirroring flow: the controller's, shown here.

void MainWindow::mirrorButtonClicked() {
    const bool idle = mirroring_->state() == MirrorController::State::Idle;
    // Without a receiver there is nothing to start: the selector's prompt
    // blinks to say what to do. A stop or a cancel always goes through.
    if (!receiverChosen() && idle) {
        cueBlinks_ = kCueBlinks;
        cueTimer_.start();
        return;
    }
    if (idle && !mayMirrorWithoutPin())
        return;
    mirroring_->click(selected_);
}

// A receiver that asked for a casting PIN before and now says it needs none
// may be another host answering in its name: the user decides.
bool MainWindow::mayMirrorWithoutPin() {
    if ((selected_.mask & kServerMaskPinRequired) || !history_.pinExpected(selected_.serial))
        return true;
    qInfo().noquote() << "mirror:" << selected_.ip << "asked for a PIN before and now says it needs none";
    const QString question = tr("“%1”（%2）上次投屏时要求输入投屏码，这次却说不需要。它可能是冒充的主机。仍要投屏吗？")
                                 .arg(ReceiverName::shown(selected_.name), selected_.ip);
    if (!messages_->confirm(this, tr("TaviClient"), question))
        return false;
    history_.forgetPin(selected_.serial);
    return true;
}

void MainWindow::blinkCue() {
    --cueBlinks_;
    selector_->setChecked(cueBlinks_ % 2 == 0);  // ends as it was: checked
    selector_->update();
    if (cueBlinks_ == 0)
        cueTimer_.stop();
}

void MainWindow::showPinDialog(MirrorController::PinRequest why) {
    const ServerList::ServerInfo& receiver = mirroring_->receiver();
    const QString problem = why == MirrorController::PinRequest::Refused
                                ? tr("“%1”（%2）未接受投屏码，它可能已更改。请输入接收器屏幕上现在显示的投屏码。")
                                      .arg(receiver.name, receiver.ip)
                                : QString();
    if (pinDialog_ && pinDialog_->isVisible()) {
        pinDialog_->setProblem(problem);
        pinDialog_->raise();
        pinDialog_->activateWindow();
        return;
    }
    // The host is its parent: it opens over the window, and in the tray's
    // case on its own.
    pinDialog_ = new QPinLineEdit(host_);
    pinDialog_->setProblem(problem);
    connect(pinDialog_, &QPinLineEdit::sndData, mirroring_.get(), &MirrorController::enterPin);
    // Closed without digits: the attempt is given up, while it is still the
    // one the dialog was opened for.
    connect(pinDialog_, &QPinLineEdit::cancelled, mirroring_.get(), [this] { mirroring_->enterPin(QString()); });
    pinDialog_->show();
}

void MainWindow::fullscreen(bool request) {
    fullscreenButton_->setChecked(!request);
    mirroring_->setFullscreen(!request);
}

void MainWindow::callUpdateSlot(bool fullscreen) { fullscreenButton_->setChecked(fullscreen); }

void MainWindow::callEndSlot(Reason reason) { mirroring_->callEnded(reason); }

void MainWindow::stop() { mirroring_->stop(); }

void MainWindow::showMirrorState(MirrorController::State state) {
    using State = MirrorController::State;
    qDebug() << "mirror state:" << state;
    const bool mirroring = state == State::Mirroring;
    // A new attempt or call has its own story to tell, and the tries of a
    // lost call one until they end; an end tells its own after this.
    setStatus(mirroring_->reconnecting() ? tr("连接中断，正在重新连接…") : QString());
    // However it was picked, a receiver mirrored to is remembered, at once.
    if (mirroring && !confirmed_.ip.isEmpty())
        history_.remember(confirmed_);
    mirrorButton_->setChecked(mirroring);
    switch (state) {
        case State::Confirming:
        case State::Connecting:
        case State::Starting:
        case State::Reconnecting: mirrorButton_->setWork(MainButton::Work::Connecting); break;
        case State::Stopping: mirrorButton_->setWork(MainButton::Work::Stopping); break;
        default: mirrorButton_->setWork(MainButton::Work::None); break;
    }
    if (state != State::WaitingForPin && pinDialog_)
        pinDialog_->close();
    // A call starts in the receiver's shared view; a late word of the last
    // one must not carry over.
    fullscreenButton_->setChecked(false);
    fullscreenButton_->setVisible(mirroring);
    selector_->setEnabled(state == State::Idle);
    updateTrayStatus();
    mirrorButton_->update();
    fullscreenButton_->update();
}

void MainWindow::mirrorFailed(MirrorController::Failure failure, int code) {
    // The receiver stays chosen: the user may try it again at once.
    using Failure = MirrorController::Failure;
    const ServerList::ServerInfo& receiver = mirroring_->receiver();
    const QString& name = receiver.name;
    const QString& ip = receiver.ip;
    const QString title = tr("TaviClient");
    switch (failure) {
        case Failure::NoAnswer:
            messages_->information(
                this, title, tr("接收器“%1”（%2）没有应答。请确认它已开机，并与本机在同一网络中。").arg(name, ip));
            break;
        case Failure::Unreachable:
            messages_->information(
                this, title, tr("无法连接接收器“%1”（%2），或它没有及时应答。请检查接收器和网络。").arg(name, ip));
            break;
        case Failure::LoginRefused:
            messages_->information(this, title, tr("接收器“%1”（%2）拒绝了登录（代码 %3）。").arg(name, ip).arg(code));
            break;
        case Failure::ScreenFull:
            messages_->warning(this, title, tr("接收器“%1”（%2）的屏幕已满，请稍后再试。").arg(name, ip));
            break;
        case Failure::CallRefused:
            messages_->warning(this, title, tr("接收器“%1”（%2）拒绝了投屏（代码 %3）。").arg(name, ip).arg(code));
            break;
        case Failure::MediaFailed: showMediaFailure(false); break;
        case Failure::HungUp: messages_->warning(this, title, tr("接收器“%1”（%2）结束了投屏。").arg(name, ip)); break;
        case Failure::ConnectionLost:
            messages_->warning(this, title, tr("与接收器“%1”（%2）的连接中断了。").arg(name, ip));
            break;
        case Failure::StoppedAnswering:
            messages_->warning(this, title, tr("接收器“%1”（%2）不再应答，投屏已结束。").arg(name, ip));
            break;
        case Failure::ShareStopped: showMediaFailure(true); break;
    }
    mediaWhy_.clear();
}

void MainWindow::showMediaFailure(bool whileMirroring) {
    const QString title = tr("TaviClient");
    // The user did it on this desktop: no box, a word in the window.
    if (mediaWhy_.contains(QLatin1String("the shared window was closed"))) {
        // The next mirror shares the screen again.
        setStatus(whileMirroring ? tr("共享的窗口已关闭，投屏已结束。") : tr("共享的窗口已关闭，已改为共享屏幕。"));
        configWindow_->returnToScreen();
    } else if (mediaWhy_.contains(QLatin1String("cancelled the screen-cast dialog"))) {
        setStatus(tr("已在本机取消共享屏幕"));
    } else if (whileMirroring && mediaWhy_.isEmpty()) {
        setStatus(tr("本机桌面已停止共享屏幕"));
    } else if (mediaWhy_.contains(QLatin1String("no desktop portal")) ||
               mediaWhy_.contains(QLatin1String("no ScreenCast interface")) ||
               mediaWhy_.contains(QLatin1String("without a usable screen-cast portal"))) {
        messages_->information(this, title,
                               tr("此桌面没有屏幕录制服务。请安装 xdg-desktop-portal 和与桌面相符的后端（GNOME 用 "
                                  "xdg-desktop-portal-gnome，KDE 用 xdg-desktop-portal-kde，sway 等 wlroots 桌面用 "
                                  "xdg-desktop-portal-wlr），然后重新登录。"));
    } else if (mediaWhy_.isEmpty()) {
        messages_->warning(this, title, tr("无法开始录制屏幕和声音。详情请见日志 tavi_cm.log。"));
    } else {
        messages_->warning(
            this, title,
            (whileMirroring ? tr("录制屏幕和声音中断了：%1") : tr("无法开始录制屏幕和声音：%1")).arg(mediaWhy_));
    }
}

void MainWindow::showAnswering(bool answering) {
    setStatus(answering ? QString() : tr("接收器“%1”没有应答…").arg(mirroring_->receiver().name));
}

QString MainWindow::statusText() const { return status_->toolTip(); }

void MainWindow::keepMirroring() {
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    idleInhibitor_ = std::make_unique<IdleInhibitor>(QDBusConnection::sessionBus(), onX11);
    sleepInhibitor_ = std::make_unique<SleepInhibitor>(QDBusConnection::systemBus());
    keeper_ = std::make_unique<MirrorKeeper>(*mirroring_, *idleInhibitor_, *sleepInhibitor_);
    connect(keeper_.get(), &MirrorKeeper::endedBySleep, this, [this] { setStatus(tr("电脑进入睡眠，投屏已结束")); });
}

void MainWindow::setStatus(const QString& text) {
    const qreal width = kWidth - 2 * kStatusMargin;
    status_->setText(QFontMetrics(status_->font()).elidedText(text, Qt::ElideMiddle, int(width)));
    status_->setToolTip(text);
    const QRectF bounds = status_->boundingRect();
    status_->setPos((kWidth - bounds.width()) / 2, kStatusTop);
}
