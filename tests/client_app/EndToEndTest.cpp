// The client with the real engine against the receiver emulator on an
// emulated host: discovery, automatic selection, mirroring with decoded
// frames, the PIN, full screen both ways, the receiver's refusals and
// hang-up, the session lock, the configuration window and the history.
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "ClientDriver.h"
#include "ConfigLabelButton.h"
#include "ConfigWindow.h"
#include "ConfigLabel.h"
#include "ConfigWindowDriver.h"
#include "EventLoopLatency.h"
#include "FullscreenButton.h"
#include "HistoryList.h"
#include "HostFault.h"
#include "MainButton.h"
#include "MessageLines.h"
#include "EmulatorProcess.h"
#include "RecordingSteward.h"
#include "SystemEvents.h"
#include "TestWindow.h"
#include "WindowPicker.h"

namespace {

const QString kEmulatorName = QStringLiteral("Tavi Emulator");
const QString kPin = QStringLiteral("4821");
constexpr int kWaitMs = 20000;

// The visible window of a process, as xdotool finds it; empty for none.
// The first visible window that xdotool finds by these criteria.
QString xdotoolSearch(const QStringList& criteria) {
    QProcess search;
    search.start(QStringLiteral("xdotool"), QStringList{"search", "--onlyvisible"} + criteria);
    search.waitForFinished(10000);
    return QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString xdotoolWindowOf(qint64 pid) { return xdotoolSearch({"--pid", QString::number(pid)}); }

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void mirrorsTheReceiverItFinds();
    void receiverHangUpIsReported();
    void fullReceiverIsReported();
    void silentReceiverLeavesTheWindowAnswering();
    void pinIsAskedCheckedAndRemembered();
    void configurationReachesTheEngine();
    void windowPickedDuringTheCallIsSharedUntilItCloses();
    void historySurvivesARestart();
    void mirroredReceiverIsRememberedAtOnce();
    void quitHangsUpFirst();
    void receiverOffTheNetworkIsNoticedAtOnce();
    void blipIsMirroredAgainWithoutAClick();
    void terminatedProgramHangsUp();
    void quitDuringAStalledLoginIsAtOnce();
    void displayChangeReachesTheEngine();  // last: it changes the display

private:
    bool startEmulator(const QStringList& arguments = {});
    void startClient();
    // Starts the emulator with arguments and the client, and waits until the
    // client has picked the emulator's receiver by itself.
    void startUntilSelected(const QStringList& emulatorArguments = {});
    // Waits for the selection, starts mirroring and waits for decoded
    // frames; call_ is then the emulator's call number.
    void mirror();
    // The two above: the client mirroring to the emulator.
    void mirrorToEmulator();
    void save(const QString& name, const QImage& image);
    // Starts the program itself in runtime and waits until it has chosen
    // the emulator's receiver by itself (the emulator runs already).
    void startProgram(QProcess& program, const QTemporaryDir& runtime);
    // Clicks the program's big button as a user does and waits until the
    // emulator has its connection.
    void clickProgramMirrorButton(const QProcess& program);
    // The emulator and the program started, the button clicked, and waits
    // until the emulator decodes its picture.
    void startProgramMirroring(QProcess& program, const QTemporaryDir& runtime);

    QString startDir_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<EmulatorProcess> emulator_;
    std::unique_ptr<ClientDriver> client_;
    RecordingSteward* engine_ = nullptr;
    int call_ = -1;
};

void EndToEndTest::initTestCase() {
    QVERIFY2(qEnvironmentVariable("TAVI_HOST_IPS").startsWith("192.0.2.11"), "run under netns-run --hosts 1");
    startDir_ = QDir::currentPath();
}

void EndToEndTest::init() {
    // The client and the engine keep settings, history and logs in the
    // current directory.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    for (const char* file : {"TaviClient.ini", "log.properties"})
        QVERIFY(QFile::copy(QStringLiteral(TAVI_BIN_DIR "/") + file, dir_->filePath(file)));
    QVERIFY(QDir::setCurrent(dir_->path()));
}

void EndToEndTest::cleanup() {
    client_.reset();
    engine_ = nullptr;
    emulator_.reset();
    QDir::setCurrent(startDir_);
    dir_.reset();
}

bool EndToEndTest::startEmulator(const QStringList& arguments) {
    // The window shows what the client sends, for the screenshots.
    emulator_ = std::make_unique<EmulatorProcess>(
        QStringList{QStringLiteral("--size"), QStringLiteral("640x360")} + arguments,
        QStringList{QStringLiteral(TAVI_TEST_SUPPORT "/on-host"), QStringLiteral("1")},
        EmulatorProcess::Display::Window, EmulatorProcess::Waiting::EventLoop);
    return emulator_->started(15000);
}

void EndToEndTest::startClient() {
    client_ = std::make_unique<ClientDriver>([this](StewardNotify* notify) {
        engine_ = new RecordingSteward(notify);
        return engine_;
    });
}

void EndToEndTest::startUntilSelected(const QStringList& emulatorArguments) {
    QVERIFY(startEmulator(emulatorArguments));
    startClient();
    QTRY_COMPARE_WITH_TIMEOUT(client_->selection(), kEmulatorName, kWaitMs);
}

void EndToEndTest::mirrorToEmulator() {
    startUntilSelected();
    if (!QTest::currentTestFailed())
        mirror();
}

void EndToEndTest::mirror() {
    QTRY_COMPARE_WITH_TIMEOUT(client_->selection(), kEmulatorName, kWaitMs);
    QVERIFY(client_->clickMirror());
    QJsonObject setup = emulator_->waitFor(QStringLiteral("setup"), field("result", 0), kWaitMs);
    QVERIFY2(!setup.isEmpty(), "the receiver saw no call set up");
    call_ = setup.value(QLatin1String("call")).toInt(-1);
    QVERIFY2(!emulator_->waitFor(QStringLiteral("firstFrame"), field("call", call_), kWaitMs).isEmpty(),
             "the receiver decoded no picture");
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), kWaitMs);
}

void EndToEndTest::save(const QString& name, const QImage& image) {
    QVERIFY(image.save(QStringLiteral(TAVI_TEST_OUTPUT_DIR "/") + name));
}

void EndToEndTest::mirrorsTheReceiverItFinds() {
    startUntilSelected();
    if (QTest::currentTestFailed())
        return;
    SystemEvents events;
    connect(&events, &SystemEvents::lock, client_->window(), &MainWindow::stop, Qt::QueuedConnection);
    mirror();
    if (QTest::currentTestFailed())
        return;
    const int call = call_;
    QJsonObject frames = emulator_->waitFor(
        QStringLiteral("frames"),
        [call](const QJsonObject& e) { return e.value("call").toInt() == call && e.value("frames").toInt() > 10; },
        kWaitMs);
    QVERIFY2(!frames.isEmpty(), "the emulator decoded no stream of frames");
    QVERIFY(client_->fullscreenButton()->isVisible());

    // Beside the emulator's window, so that the screen shot shows both.
    client_->host()->move(700, 40);
    save(QStringLiteral("client_mirroring.png"), client_->host()->grab().toImage());
    // Painted now, through the connection that then reads the screen back:
    // the X server carries out the move and the paint before the read.
    client_->host()->repaint();
    // A Wayland client sees only its own windows, an X client the screen.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (!screen.isNull())
        save(QStringLiteral("screen_mirroring.png"), screen);
    const QString picture = QStringLiteral(TAVI_TEST_OUTPUT_DIR "/emulator_picture.png");
    emulator_->command(QStringLiteral("snapshot %1 %2").arg(call).arg(picture));
    QVERIFY(emulator_->waitFor(QStringLiteral("snapshot"), field("ok", true), kWaitMs).value("ok").toBool());

    // Full screen asked for by the user reaches the receiver...
    QVERIFY(client_->click(client_->fullscreenButton()));
    QJsonObject modify = emulator_->waitFor(QStringLiteral("modify"), field("origin", "sender"), kWaitMs);
    QCOMPARE(modify.value("fullScreen").toBool(), true);
    QVERIFY(client_->fullscreenButton()->isChecked());
    // ...and the receiver's own changes show on the button.
    emulator_->command(QStringLiteral("fullscreen %1 off").arg(call));
    QTRY_VERIFY_WITH_TIMEOUT(!client_->fullscreenButton()->isChecked(), kWaitMs);
    emulator_->command(QStringLiteral("fullscreen %1 on").arg(call));
    QTRY_VERIFY_WITH_TIMEOUT(client_->fullscreenButton()->isChecked(), kWaitMs);
    QVERIFY(client_->click(client_->fullscreenButton()));
    modify = emulator_->waitFor(QStringLiteral("modify"), field("origin", "sender"), kWaitMs);
    QCOMPARE(modify.value("fullScreen").toBool(), false);

    // Locking the session (the screen saver says so on the session bus)
    // stops mirroring.
    QDBusConnection locker = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                           QStringLiteral("screen-locker"));
    QVERIFY(locker.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    QDBusMessage active =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                   QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
    active << true;
    QVERIFY(locker.send(active));
    QJsonObject hangup = emulator_->waitFor(QStringLiteral("hangup"), field("call", call), kWaitMs);
    QCOMPARE(hangup.value("origin").toString(), QStringLiteral("sender"));
    QTRY_VERIFY_WITH_TIMEOUT(!client_->mirrorButton()->isChecked(), kWaitMs);
    QVERIFY(client_->messages().isEmpty());
}

void EndToEndTest::receiverHangUpIsReported() {
    mirrorToEmulator();
    if (QTest::currentTestFailed())
        return;
    const int call = call_;
    emulator_->command(QStringLiteral("hangup %1").arg(call));
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(),
                              QStringList{"warning: 接收器“Tavi Emulator”（192.0.2.11）结束了投屏。"}, kWaitMs);
    QVERIFY(!client_->mirrorButton()->isChecked());
    QVERIFY(!client_->fullscreenButton()->isVisible());
}

void EndToEndTest::fullReceiverIsReported() {
    startUntilSelected({QStringLiteral("--places"), QStringLiteral("0")});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(client_->clickMirror());
    QVERIFY(!emulator_->waitFor(QStringLiteral("setup"), field("result", -15), kWaitMs).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(),
                              QStringList{"warning: 接收器“Tavi Emulator”（192.0.2.11）的屏幕已满，请稍后再试。"},
                              kWaitMs);
    QCOMPARE(client_->selection(), kEmulatorName);  // still chosen, to try again
}

void EndToEndTest::silentReceiverLeavesTheWindowAnswering() {
    MessageLines debug;
    startUntilSelected();
    if (QTest::currentTestFailed())
        return;
    // The receiver takes the connection and never answers.
    emulator_->command(QStringLiteral("silent on"));
    QVERIFY(!emulator_->waitFor(QStringLiteral("silent"), field("on", true), kWaitMs).isEmpty());
    QVERIFY(client_->clickMirror());
    QVERIFY(!emulator_->waitFor(QStringLiteral("ignored"), field("message", "LoginRqst"), kWaitMs).isEmpty());
    {
        EventLoopLatency latency;
        QTest::qWait(2000);
        qInfo("the window's event loop waited at most %lld ms while the login hung", latency.worstMs());
        QVERIFY2(latency.worstMs() < EventLoopLatency::kAnsweringMs,
                 qPrintable(QStringLiteral("%1 ms").arg(latency.worstMs())));
    }
    QCOMPARE(client_->mirrorButton()->work(), MainButton::Work::Connecting);

    // A click gives the attempt up at once; the engine's own wait ends later
    // (the session goes) and changes nothing on the screen.
    QVERIFY(client_->clickMirror());
    QCOMPARE(client_->window()->mirroring().state(), MirrorController::State::Idle);
    QCOMPARE(client_->mirrorButton()->work(), MainButton::Work::None);
    emulator_->command(QStringLiteral("silent off"));
    QVERIFY(!emulator_->waitFor(QStringLiteral("disconnect"), {}, kWaitMs).isEmpty());
    QVERIFY(debug.waitFor(QStringLiteral("of a given-up attempt changes nothing"), kWaitMs));
    QCOMPARE(client_->window()->mirroring().state(), MirrorController::State::Idle);
    QVERIFY(client_->messages().isEmpty());
    QVERIFY(!client_->mirrorButton()->isChecked());

    // The receiver answers again: the next click mirrors.
    mirror();
}

void EndToEndTest::pinIsAskedCheckedAndRemembered() {
    startUntilSelected({QStringLiteral("--pin"), kPin});
    if (QTest::currentTestFailed())
        return;

    QVERIFY(client_->clickMirror());
    QVERIFY(ClientDriver::enterPin(QStringLiteral("1111"), kWaitMs));
    QJsonObject refused = emulator_->waitFor(QStringLiteral("login"), {}, kWaitMs);
    QVERIFY(refused.value("result").toInt() != 0);
    // The dialog asks again at once, saying the PIN may have changed.
    QTRY_VERIFY_WITH_TIMEOUT(ClientDriver::pinProblem().contains(QStringLiteral("可能已更改")), kWaitMs);
    QVERIFY(client_->messages().isEmpty());
    QCOMPARE(client_->selection(), kEmulatorName);
    QVERIFY(ClientDriver::enterPin(kPin, kWaitMs));
    QCOMPARE(emulator_->waitFor(QStringLiteral("login"), {}, kWaitMs).value("result").toInt(-99), 0);
    QVERIFY(!emulator_->waitFor(QStringLiteral("firstFrame"), {}, kWaitMs).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), kWaitMs);

    // Stopped and started again, the remembered PIN is used without asking.
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->mirroring().state() == MirrorController::State::Idle, kWaitMs);
    QVERIFY(client_->clickMirror());
    QJsonObject again = emulator_->waitFor(QStringLiteral("login"), {}, kWaitMs);
    QCOMPARE(again.value("pinGiven").toBool(), true);
    QCOMPARE(again.value("result").toInt(-99), 0);
    QVERIFY(!ClientDriver::pinDialog());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), kWaitMs);
    QVERIFY(client_->messages().isEmpty());
}

void EndToEndTest::configurationReachesTheEngine() {
    mirrorToEmulator();
    if (QTest::currentTestFailed())
        return;
    const int call = call_;

    // The settings button opens the window.
    QVERIFY(client_->click(client_->window()->scene()->itemAt(QPointF(50, 460), QTransform())));
    QTRY_VERIFY_WITH_TIMEOUT(ConfigWindowDriver::shown() != nullptr, kWaitMs);
    ConfigWindowDriver config(ConfigWindowDriver::shown());
    QVERIFY(QTest::qWaitForWindowExposed(ConfigWindowDriver::shown()));
    save(QStringLiteral("client_configuration.png"), ConfigWindowDriver::shown()->grab().toImage());
    engine_->calls.clear();

    // A mode change during the call tells the receiver the mode's code.
    QVERIFY(config.choose(ConfigWindowDriver::ModeTab, 0));
    QCOMPARE(emulator_->waitFor(QStringLiteral("modify"), field("call", call), kWaitMs).value("mode").toInt(-99), 0);
    QVERIFY(config.choose(ConfigWindowDriver::ModeTab, 1));
    QCOMPARE(emulator_->waitFor(QStringLiteral("modify"), field("call", call), kWaitMs).value("mode").toInt(-99), 2);
    QVERIFY(config.choose(ConfigWindowDriver::CaptureTab, 1));
    QVERIFY(config.choose(ConfigWindowDriver::AudioTab, 0));
    const bool twoScreens = config.tab(ConfigWindowDriver::ScreenTab)->isVisible();
    if (twoScreens)
        QVERIFY(config.choose(ConfigWindowDriver::ScreenTab, 1));

    QStringList expected{"setMirrorMode 1 -> 0", "setMirrorMode 2 -> 0", "setAudioDevice -4 -> 0"};
    if (twoScreens)
        expected << "setScreen 1 -> 0";
    QTRY_COMPARE_WITH_TIMEOUT(engine_->calls.lines(), expected, kWaitMs);
    QCOMPARE(engine_->recordingStreamer().calls.lines(), QStringList{"setVideoMode true"});
    // The call goes on with the new choices.
    emulator_->forget();
    QVERIFY(!emulator_->waitFor(QStringLiteral("frames"), field("call", call), kWaitMs).isEmpty());
}

// The settings window's picker lists the X windows by title and icon (this
// X server has no window manager: its named top-level windows), the chosen
// one is shared during the call, and its closing ends the call with a word.
// The window is another program's, on a connection of its own.
void EndToEndTest::windowPickedDuringTheCallIsSharedUntilItCloses() {
    auto slides = std::make_unique<TestWindow>(60, 60, 400, 300, Rgb{255, 0, 0});
    slides->setNetName("Tavi Shared Slides");
    std::vector<uint32_t> icon{16, 16};
    icon.insert(icon.end(), 16 * 16, 0xffff0000);
    slides->setIcon(icon);
    slides->sync();
    const uint32_t slidesId = slides->id();
    mirrorToEmulator();
    if (QTest::currentTestFailed())
        return;
    const int call = call_;

    client_->window()->requestConfigPanel();
    QTRY_VERIFY_WITH_TIMEOUT(ConfigWindowDriver::shown() != nullptr, kWaitMs);
    ConfigWindow* settings = ConfigWindowDriver::shown();
    ConfigWindowDriver config(settings);
    QVERIFY(config.click(config.tab(ConfigWindowDriver::ScreenTab)));
    const QList<ConfigLabel*> entries = config.visibleEntries();
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries.last()->accessibleName(), QStringLiteral("一个窗口…"));
    QVERIFY(config.click(entries.last()));
    WindowPicker* picker = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((picker = settings->findChild<WindowPicker*>()) && picker->isVisible(), kWaitMs);
    auto* list = picker->findChild<QListWidget*>();
    const QList<QListWidgetItem*> found = list->findItems(QStringLiteral("Tavi Shared Slides"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // The client's own windows are not offered; the emulator's are.
    for (const QString& own : {QStringLiteral("Tavi投屏"), QStringLiteral("设置")})
        QVERIFY2(list->findItems(own, Qt::MatchExactly).isEmpty(), qPrintable(own));
    QCOMPARE(list->findItems(QStringLiteral("Tavi Emulator"), Qt::MatchStartsWith).size(), 1);
    const QImage shownIcon = found[0]->icon().pixmap(32).toImage();
    QCOMPARE(QColor(shownIcon.pixel(16, 16)), QColor(Qt::red));
    QVERIFY(QTest::qWaitForWindowExposed(picker));
    save(QStringLiteral("client_window_picker.png"), picker->grab().toImage());
    list->setCurrentItem(found[0]);
    QTest::keyClick(list, Qt::Key_Return);

    const QString shared = QStringLiteral("setWindow %1 -> 0").arg(slidesId);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls.lines().contains(shared), kWaitMs);
    QCOMPARE(entries.last()->detail(), QStringLiteral("Tavi Shared Slides"));
    // The receiver comes to show the window centred on black (4:3 in a wider
    // picture).
    QVERIFY(emulator_->comesToShow(call, Qt::red, kWaitMs));
    const QImage received = emulator_->snapshot(call);
    QVERIFY(!received.isNull());
    save(QStringLiteral("emulator_window_picture.png"), received);
    QVERIFY(EmulatorProcess::near(received.pixelColor(2, received.height() / 2), Qt::black));
    QVERIFY(EmulatorProcess::near(received.pixelColor(received.width() - 3, received.height() / 2), Qt::black));

    slides.reset();
    QTRY_COMPARE_WITH_TIMEOUT(client_->window()->statusText(), QStringLiteral("共享的窗口已关闭，投屏已结束。"),
                              kWaitMs);
    QVERIFY(!emulator_->waitFor(QStringLiteral("hangup"), field("call", call), kWaitMs).isEmpty());
    QVERIFY(client_->messages().isEmpty());
    QCOMPARE(client_->selection(), kEmulatorName);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls.lines().contains(QStringLiteral("setScreen 0 -> 0")), kWaitMs);
}

void EndToEndTest::historySurvivesARestart() {
    startUntilSelected();
    if (QTest::currentTestFailed())
        return;
    // The user picks the receiver in the host panel.
    client_->window()->requestServerPanel();
    QTRY_COMPARE_WITH_TIMEOUT(client_->receiverRows().size(), 1, kWaitMs);  // the sweep's answer
    client_->window()->selectServer(0);
    QCOMPARE(client_->selection(), kEmulatorName);
    client_.reset();

    HistoryList saved;
    saved.load();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.entry(0).ip, QStringLiteral("192.0.2.11"));
    QCOMPARE(saved.entry(0).name, kEmulatorName);

    // The next run probes it directly, answered even without broadcasts.
    emulator_->forget();
    startClient();
    QVERIFY(!emulator_->waitFor(QStringLiteral("discovery"), {}, kWaitMs).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(client_->selection(), kEmulatorName, kWaitMs);
}

void EndToEndTest::startProgram(QProcess& program, const QTemporaryDir& runtime) {
    QVERIFY(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir_->path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(TAVI_BIN_DIR "/TaviClient"), QStringList());
    QVERIFY(program.waitForStarted(10000));
    QVERIFY2(!emulator_->waitFor(QStringLiteral("discovery"), {}, kWaitMs).isEmpty(), "the program swept");
    QTRY_VERIFY_WITH_TIMEOUT(!xdotoolWindowOf(program.processId()).isEmpty(), kWaitMs);
    const auto logged = [this](const QByteArray& line) {
        QFile log(dir_->filePath(QStringLiteral("tavi_cm.log")));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(line);
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged("receiver chosen: " + kEmulatorName.toUtf8()), kWaitMs);
}

void EndToEndTest::clickProgramMirrorButton(const QProcess& program) {
    // The main window at (20, 20) in its host, the button's centre at
    // (162, 184). The emulator's window may come up after the program's, and
    // without a window manager the later one lies on top of the button: it
    // is raised over the emulator's before the click.
    const QString window = xdotoolWindowOf(program.processId());
    QTRY_VERIFY_WITH_TIMEOUT(!xdotoolSearch({"--name", "Tavi receiver emulator"}).isEmpty(), kWaitMs);
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {"windowraise", window, "mousemove", "--window", window, "182", "204", "click", "1"}),
             0);
    QVERIFY2(!emulator_->waitFor(QStringLiteral("connection"), {}, kWaitMs).isEmpty(), "the program connected");
}

// A click before the program says in its log that it chose the receiver
// would do nothing: the click waits for that.
void EndToEndTest::startProgramMirroring(QProcess& program, const QTemporaryDir& runtime) {
    QVERIFY(startEmulator());
    startProgram(program, runtime);
    if (QTest::currentTestFailed())
        return;
    clickProgramMirrorButton(program);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!emulator_->waitFor(QStringLiteral("setup"), field("result", 0), kWaitMs).isEmpty(),
             "the program mirrored");
    QVERIFY(!emulator_->waitFor(QStringLiteral("firstFrame"), {}, kWaitMs).isEmpty());
}

// The program itself, picking the receiver by itself, mirroring and then
// killed: the receiver it mirrored to is in the history all the same.
void EndToEndTest::mirroredReceiverIsRememberedAtOnce() {
    QTemporaryDir runtime;
    QProcess program;
    startProgramMirroring(program, runtime);
    if (QTest::currentTestFailed())
        return;
    HistoryList saved(dir_->filePath(QStringLiteral("server_list.dat")));
    QTRY_VERIFY_WITH_TIMEOUT((saved.load(), saved.count() == 1), kWaitMs);
    program.kill();  // SIGKILL: nothing runs on the way out
    QVERIFY(program.waitForFinished(10000));
    saved.load();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.entry(0).ip, QStringLiteral("192.0.2.11"));
    QCOMPARE(saved.entry(0).name, kEmulatorName);
}

// The exit button while mirroring: the receiver hears the sender end its
// call, not the connection drop.
void EndToEndTest::quitHangsUpFirst() {
    mirrorToEmulator();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(client_->click(client_->window()->scene()->itemAt(QPointF(262, 461), QTransform())));
    const QJsonObject hangup = emulator_->waitFor(QStringLiteral("hangup"), field("call", call_), kWaitMs);
    QCOMPARE(hangup.value("origin").toString(), QStringLiteral("sender"));
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->mirroring().state() == MirrorController::State::Idle, kWaitMs);
}

// The receiver's link is cut (its cable pulled): the window says at once
// that it does not answer, the call ends within about 15 s, and the tries
// to get it back end with the bound (shortened here; tried in vain, as the
// login gets no connection).
void EndToEndTest::receiverOffTheNetworkIsNoticedAtOnce() {
    mirrorToEmulator();
    if (QTest::currentTestFailed())
        return;
    constexpr int kBoundMs = 5000;
    client_->window()->mirroring().setReconnectBound(kBoundMs);
    HostFault fault(1);
    QElapsedTimer cut;
    cut.start();
    // When the tries begin and when they are given up, as the state changes.
    qint64 endedMs = -1, givenUpMs = -1;
    QObject watch;
    const MirrorController& mirroring = client_->window()->mirroring();
    connect(&mirroring, &MirrorController::stateChanged, &watch, [&] {
        if (endedMs < 0 && mirroring.reconnecting())
            endedMs = cut.elapsed();
        else if (endedMs >= 0 && givenUpMs < 0 && mirroring.state() == MirrorController::State::Idle)
            givenUpMs = cut.elapsed();
    });
    QVERIFY(fault.cutTcpPort(8080));
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->statusText().contains(QStringLiteral("没有应答")), kWaitMs);
    const qint64 noticedMs = cut.elapsed();
    QVERIFY(client_->mirrorButton()->isChecked());  // still mirroring meanwhile
    QTRY_VERIFY_WITH_TIMEOUT(endedMs >= 0, kWaitMs);
    QVERIFY(client_->window()->statusText().contains(QStringLiteral("正在重新连接")));
    QVERIFY(!client_->mirrorButton()->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(),
                              QStringList{"warning: 接收器“Tavi Emulator”（192.0.2.11）不再应答，投屏已结束。"},
                              kWaitMs);
    qInfo("cut link: 'not answering' after %lld ms, call ended after %lld ms, tries given up after %lld ms", noticedMs,
          endedMs, givenUpMs);
    QVERIFY2(noticedMs <= 8000, qPrintable(QString::number(noticedMs)));
    QVERIFY2(endedMs <= 16000, qPrintable(QString::number(endedMs)));
    // The bound starts just before the state shows it, and both are read in
    // whole milliseconds.
    QVERIFY2(givenUpMs >= endedMs + kBoundMs - 250, qPrintable(QString::number(givenUpMs)));
    QVERIFY(!client_->mirrorButton()->isChecked());
    QCOMPARE(client_->window()->mirroring().state(), MirrorController::State::Idle);
}

// A blip: the receiver's host answers the signalling connection with resets
// for 3 s, which breaks the call. The client tries again by itself, and the
// receiver sees a new call and decodes it, without a click.
void EndToEndTest::blipIsMirroredAgainWithoutAClick() {
    mirrorToEmulator();
    if (QTest::currentTestFailed())
        return;
    const int lostCall = call_;
    constexpr int kBlipMs = 3000;
    HostFault fault(1);
    QElapsedTimer blip;
    blip.start();
    QVERIFY(fault.resetTcpPort(8080));
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->mirroring().reconnecting(), kWaitMs);
    const qint64 lostMs = blip.elapsed();
    QVERIFY(client_->window()->statusText().contains(QStringLiteral("正在重新连接")));
    // The blip's length, not a wait for the client.
    QTest::qWait(int(std::max<qint64>(0, kBlipMs - lostMs)));
    QVERIFY(fault.clear());
    const qint64 backMs = blip.elapsed();

    const QJsonObject setup = emulator_->waitFor(
        QStringLiteral("setup"),
        [lostCall](const QJsonObject& e) {
            return e.value("result").toInt(-1) == 0 && e.value("call").toInt() != lostCall;
        },
        kWaitMs);
    QVERIFY2(!setup.isEmpty(), "the receiver saw no new call");
    const int call = setup.value(QLatin1String("call")).toInt(-1);
    QVERIFY2(!emulator_->waitFor(QStringLiteral("firstFrame"), field("call", call), kWaitMs).isEmpty(),
             "the receiver decoded no picture of the new call");
    const QJsonObject frames = emulator_->waitFor(
        QStringLiteral("frames"),
        [call](const QJsonObject& e) { return e.value("call").toInt() == call && e.value("frames").toInt() > 0; },
        kWaitMs);
    QVERIFY2(!frames.isEmpty(), "the receiver reported no frames of the new call");
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), kWaitMs);
    const qint64 mirroringMs = blip.elapsed();
    qInfo("blip: call lost after %lld ms, link back after %lld ms, mirroring again after %lld ms", lostMs, backMs,
          mirroringMs);
    QVERIFY(!client_->window()->mirroring().reconnecting());
    QVERIFY(client_->window()->statusText().isEmpty());
    QVERIFY(client_->messages().isEmpty());
}

// Log-out or kill(1) while mirroring: the same hang-up, and the program
// ends by itself well within its bound.
void EndToEndTest::terminatedProgramHangsUp() {
    QTemporaryDir runtime;
    QProcess program;
    startProgramMirroring(program, runtime);
    if (QTest::currentTestFailed())
        return;
    QElapsedTimer ending;
    ending.start();
    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    const QJsonObject hangup = emulator_->waitFor(QStringLiteral("hangup"), {}, kWaitMs);
    QCOMPARE(hangup.value("origin").toString(), QStringLiteral("sender"));
    QVERIFY(program.waitForFinished(kWaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    qInfo("SIGTERM to exit while mirroring: %lld ms", ending.elapsed());
}

// A receiver that takes the connection and never answers the login: a
// termination signal (as the exit button, the same quit) ends the program
// within a second, and a start right after is the only instance again.
void EndToEndTest::quitDuringAStalledLoginIsAtOnce() {
    QVERIFY(startEmulator());
    QTemporaryDir runtime;
    QProcess program;
    startProgram(program, runtime);
    if (QTest::currentTestFailed())
        return;
    // Sweeps are still answered, so the click finds the receiver again.
    emulator_->command(QStringLiteral("silent on"));
    QVERIFY(!emulator_->waitFor(QStringLiteral("silent"), field("on", true), kWaitMs).isEmpty());
    clickProgramMirrorButton(program);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!emulator_->waitFor(QStringLiteral("ignored"), field("why", "silent"), kWaitMs).isEmpty(),
             "the login reached the receiver");
    QElapsedTimer ending;
    ending.start();
    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(kWaitMs));
    const qint64 endedMs = ending.elapsed();
    qInfo("SIGTERM to exit during a stalled login: %lld ms", endedMs);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Well before the engine's own 10 s wait for the login's answer ends.
    QVERIFY2(endedMs < 5000, qPrintable(QString::number(endedMs)));

    // A start that found the first one still there would end without a
    // window.
    QProcess again;
    startProgram(again, runtime);
    QCOMPARE(again.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(again.processId()), SIGTERM), 0);
    QVERIFY(again.waitForFinished(kWaitMs));
    QCOMPARE(again.exitCode(), 0);
}

void EndToEndTest::displayChangeReachesTheEngine() {
    startClient();
    SystemEvents events;
    connect(&events, &SystemEvents::displayChange, client_->window(), &MainWindow::displayChange, Qt::QueuedConnection);
    engine_->calls.clear();
    QCOMPARE(QProcess::execute(QStringLiteral(CHANGE_DISPLAY_MODE), QStringList()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls.lines().contains("onDisplayChange -> 0"), kWaitMs);
}

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
