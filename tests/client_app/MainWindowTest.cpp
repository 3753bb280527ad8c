// The main window's sweeps, selection and mirroring flow against a recording
// engine, driven through its drawn buttons, the PIN dialog and the engine's
// callbacks.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QSystemTrayIcon>
#include <QDeadlineTimer>
#include <QGraphicsTextItem>
#include <QAccessible>
#include <QtTest>
#include <thread>

#include "ClientDriver.h"
#include "ConfigWindowDriver.h"
#include "EventLoopLatency.h"
#include "FakeSteward.h"
#include "ConfigLabel.h"
#include "ConfigLabelButton.h"
#include "FlatMessageBox.h"
#include "MessageBoxPresenter.h"
#include "FullscreenButton.h"
#include "GraphicsButton.h"
#include "HistoryList.h"
#include "MainButton.h"
#include "MainWindow.h"
#include "MessageLines.h"
#include "QPinLineEdit.h"
#include "RoundedRectButton.h"

namespace {

const char* const kPin = "4821";

// What the window tells the user about the receiver "Meeting Room".
const QString kNoAnswer =
    QStringLiteral("information: 接收器“Meeting Room”（192.0.2.11）没有应答。请确认它已开机，并与本机在同一网络中。");
const QString kUnreachable =
    QStringLiteral("information: 无法连接接收器“Meeting Room”（192.0.2.11），或它没有及时应答。请检查接收器和网络。");
const QString kScreenFull = QStringLiteral("warning: 接收器“Meeting Room”（192.0.2.11）的屏幕已满，请稍后再试。");
const QString kConnectionLost = QStringLiteral("warning: 与接收器“Meeting Room”（192.0.2.11）的连接中断了。");
const QString kReconnecting = QStringLiteral("连接中断，正在重新连接…");
const QString kMediaFailed = QStringLiteral("warning: 无法开始录制屏幕和声音。详情请见日志 tavi_cm.log。");

// Runs the application's event loop as the program's main does, so that Qt
// would end it as it ends the program's, with an action started in it.
class ProgramLoop : public QObject {
public:
    // exec()'s result when the test ended the loop itself, or gave up.
    static constexpr int kEndedByTest = 42;
    static constexpr int kTimedOut = 43;

    // Runs the loop until the program ends it, done() holds or 20 s passed,
    // and returns exec()'s result. poll runs every 20 ms meanwhile.
    int run(const std::function<void()>& action, const std::function<bool()>& done,
            const std::function<void()>& poll = {}) {
        qApp->installEventFilter(this);
        QTimer ticker;
        ticker.setInterval(20);
        bool ending = false;
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (poll)
                poll();
            if (ending || !done())
                return;
            // Queued, so that a quit Qt posted before it is seen first.
            ending = true;
            QMetaObject::invokeMethod(
                this, [] { QCoreApplication::exit(kEndedByTest); }, Qt::QueuedConnection);
        });
        QTimer::singleShot(20000, this, [] { QCoreApplication::exit(kTimedOut); });
        QTimer::singleShot(0, this, action);
        ticker.start();
        const int result = QCoreApplication::exec();
        qApp->removeEventFilter(this);
        return result;
    }

    // Qt asked to end the program by itself (its last window closed).
    bool quitBySurprise = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Quit)
            return false;
        quitBySurprise = true;
        return true;
    }
};

QWidget* shownMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<FlatMessageBox*>(widget) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstReceiverOfVersion108IsSelected();
    void otherVersionsAreNotSelectedAutomatically();
    void mirrorButtonWithoutReceiverCuesTheChoice();
    void mirrorButtonLogsInAndStarts();
    void mirrorButtonStopsWhileMirroring();
    void receiverGoneAtConfirmationIsAFailure();
    void mirrorsTheShownReceiverAfterTheListChanged();
    void refusedLoginShowsFailure();
    void pinReceiverAsksForPinAndRemembersIt();
    void wrongPinIsReportedAndForgotten();
    void changedMaskDropsThePin();
    void failedStart_data();
    void failedStart();
    void blockedLoginKeepsTheWindowAnsweringAndAClickCancelsIt();
    void startGivenUpWhileTheReceiverAnswersIsStoppedAgain();
    void pinDialogClosedWithoutDigitsGivesTheAttemptUp();
    void quitDuringAnAttempt();
    void callEnds_data();
    void callEnds();
    void settingsWindowSaysWhatEachModeSends();
    void settingsWindowNamesTheScreens();
    void choicesSurviveARestart_data();
    void choicesSurviveARestart();
    void storedMirrorMode_data();
    void storedMirrorMode();
    void closingTheReceiverListKeepsTheChoice();
    void keyboardWorksTheMainButton();
    void tabGoesRoundTheControls();
    void screenReaderFindsAndPressesTheControls();
    void receiverModifyUpdatesFullscreenButton();
    void fullscreenButtonTogglesOnTheReceiver();
    void lockStopsMirroring();
    void typedAddress_data();
    void typedAddress();
    void historySurvivesARestart();
    void closeWithoutTrayQuits_data();
    void closeWithoutTrayQuits();
    void emptyReceiverListSaysNoneWasFound();
    void unreadableHistoryIsKeptAsideAndToldOnce();
    void receiverThatNoLongerAsksForItsPinIsMirroredOnceTheUserAgrees();
    void exitButtonClosesBothWindows();
    void pinNeverReachesTheLog();
    void pinDialogClosingWhileHiddenKeepsTheProgram_data();
    void pinDialogClosingWhileHiddenKeepsTheProgram();
    void messageClosingWhileHiddenKeepsTheProgram();
    void rememberedPinRefusedAsksAgain();
    void receiverAnsweringLateIsMirrored();
    void pickingTheMirroredReceiverAgainKeepsMirroring();
    void quitHangsUpBeforeTheProgramEnds_data();
    void quitHangsUpBeforeTheProgramEnds();
    void eachCauseSaysWhatHappened_data();
    void eachCauseSaysWhatHappened();
    void lostCallIsTriedAgain();
    void refusalEndsTheTries_data();
    void refusalEndsTheTries();
    void clickGivesTheTriesUp();
    void lockWhileTheLostCallStopsTriesNothing();
    void triesEndAtTheBound_data();
    void triesEndAtTheBound();

private:
    void start();
    void waitForSelection(const QString& name);
    // Starts against one receiver that asks for kPin.
    void startWithPinReceiver();
    // Clicks the mirror button once the receiver is selected and waits until
    // mirroring runs; with a PIN, types it into the dialog first.
    void mirrorSelected(const QString& pin = QString());
    void stopMirroring();
    // Clicks the mirror button with the engine's login held, and waits until
    // the login is under way.
    void startWithLoginHeld();
    MirrorController::State mirrorState() const { return client_->window()->mirroring().state(); }
    void waitUntilIdle();
    // The engine reports the call's connection closed (-6), from its thread.
    void loseTheCall();

    QTemporaryDir dir_;
    QString startDir_;
    FakeSteward* engine_ = nullptr;
    QVector<_ServerInfo> receivers_;
    QStringList devices_;
    int screens_ = 1;
    QVector<_EncoderSettings> modes_;
    QStringList screenNames_;
    std::unique_ptr<ClientDriver> client_;
    // Everything the client writes to its debug output.
    std::unique_ptr<MessageLines> debug_;
};

void MainWindowTest::initTestCase() {
    startDir_ = QDir::currentPath();
    debug_ = std::make_unique<MessageLines>();
}

void MainWindowTest::init() {
    // The window keeps its history in the current directory.
    QVERIFY(dir_.isValid());
    QDir::setCurrent(dir_.path());
    QFile::remove(QStringLiteral("server_list.dat"));
    QFile::remove(QStringLiteral("server_list.dat.bad"));
    QFile::remove(QStringLiteral("user_choices.ini"));
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room")};
    devices_.clear();
    screens_ = 1;
    modes_.clear();
    screenNames_.clear();
    debug_->clear();
}

void MainWindowTest::cleanup() {
    client_.reset();
    engine_ = nullptr;
    QDir::setCurrent(startDir_);
}

void MainWindowTest::start() {
    client_ = std::make_unique<ClientDriver>([this](StewardNotify* notify) {
        engine_ = new FakeSteward(notify);
        engine_->receivers = receivers_;
        engine_->audioDevices = devices_;
        engine_->screens = screens_;
        engine_->modes = modes_;
        engine_->screenNames = screenNames_;
        return engine_;
    });
}

void MainWindowTest::waitForSelection(const QString& name) {
    QTRY_COMPARE_WITH_TIMEOUT(client_->selection(), name, 5000);
}

void MainWindowTest::startWithPinReceiver() {
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room", 0x01000008, kServerMaskPinRequired)};
    start();
    engine_->acceptedPin = QString::fromLatin1(kPin);
}

void MainWindowTest::mirrorSelected(const QString& pin) {
    waitForSelection(QStringLiteral("Meeting Room"));
    QVERIFY(client_->clickMirror());
    if (!pin.isEmpty())
        QVERIFY(ClientDriver::enterPin(pin));
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
}

void MainWindowTest::stopMirroring() {
    QVERIFY(client_->clickMirror());
    waitUntilIdle();
}

void MainWindowTest::startWithLoginHeld() {
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    engine_->hold(QStringLiteral("login"));
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(!engine_->callsStartingWith("login").isEmpty(), 5000);
}

void MainWindowTest::waitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(mirrorState() == MirrorController::State::Idle, 5000); }

void MainWindowTest::loseTheCall() {
    StewardNotify* notify = client_->window();
    std::thread([notify] { notify->onCallEnd(-6); }).join();
}

void MainWindowTest::firstReceiverOfVersion108IsSelected() {
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room"), FakeSteward::receiver("192.0.2.12", "Hall")};
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    // The settings window's devices are read once, the defaults it ticks set.
    QCOMPARE(engine_->calls().mid(0, 5),
             (QStringList{"audioDeviceCount", "screenCount", "setMirrorMode 2", "setAudioDevice -3", "setScreen 0"}));
    QVERIFY(engine_->calls().contains("startServerDetecting"));
}

void MainWindowTest::otherVersionsAreNotSelectedAutomatically() {
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Old Box", 0x01000007)};
    start();
    // Listed, and so weighed for the choice.
    QTRY_COMPARE_WITH_TIMEOUT(client_->window()->discovered().count(), 1, 5000);
    QCOMPARE(client_->selection(), QStringLiteral("请选择主机"));
}

// Nothing starts, but the selector's prompt blinks to say what to do.
void MainWindowTest::mirrorButtonWithoutReceiverCuesTheChoice() {
    receivers_.clear();
    start();
    engine_->clearCalls();
    QVERIFY(client_->clickMirror());
    // Three blinks, six changes a blink period apart (far longer than one
    // look), ending as it was.
    int changes = 0;
    bool shown = client_->selector()->isChecked();
    for (QDeadlineTimer deadline(10000); changes < 6 && !deadline.hasExpired();) {
        QTest::qWait(10);
        if (client_->selector()->isChecked() != shown) {
            shown = !shown;
            ++changes;
        }
    }
    QCOMPARE(changes, 6);
    QVERIFY(client_->selector()->isChecked());
    QCOMPARE(client_->selection(), QStringLiteral("请选择主机"));
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    QVERIFY(!client_->mirrorButton()->isChecked());
    QVERIFY(client_->messages().isEmpty());
}

void MainWindowTest::mirrorButtonLogsInAndStarts() {
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    engine_->clearCalls();
    QVERIFY(client_->clickMirror());
    // A fresh sweep first, then the login after the confirmation delay.
    QCOMPARE(engine_->calls().value(0), QStringLiteral("startServerDetecting"));
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 "});
    QVERIFY(engine_->calls().contains("startMirror"));
    QVERIFY(client_->fullscreenButton()->isVisible());
    QVERIFY(!client_->fullscreenButton()->isChecked());
    QVERIFY(!client_->selector()->isEnabled());
    QVERIFY(client_->messages().isEmpty());
}

void MainWindowTest::mirrorButtonStopsWhileMirroring() {
    start();
    mirrorSelected();
    engine_->clearCalls();
    QVERIFY(client_->clickMirror());
    waitUntilIdle();
    QVERIFY(engine_->calls().contains("stopMirror"));
    QVERIFY(!client_->mirrorButton()->isChecked());
    QVERIFY(!client_->fullscreenButton()->isVisible());
    QVERIFY(client_->selector()->isEnabled());
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    // The receiver stays selected for the next start.
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
}

void MainWindowTest::receiverGoneAtConfirmationIsAFailure() {
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room"), FakeSteward::receiver("192.0.2.12", "Hall")};
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    // The chosen receiver stops answering; another one still does.
    engine_->receivers.removeFirst();
    QElapsedTimer clicked;
    clicked.start();
    QVERIFY(client_->clickMirror());
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(), QStringList{kNoAnswer}, 10000);
    // Given up only once the bound has passed.
    QVERIFY2(clicked.elapsed() >= MirrorController::kConfirmBoundMs, qPrintable(QString::number(clicked.elapsed())));
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));  // still chosen, to try again
}

void MainWindowTest::mirrorsTheShownReceiverAfterTheListChanged() {
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room"), FakeSteward::receiver("192.0.2.12", "Hall")};
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    // The user picks it in the host panel (so nothing is picked for them
    // any more), then a typed address restarts the sweeps, and the
    // receivers now answer the other way round.
    client_->window()->requestServerPanel();
    client_->window()->selectServer(0);
    client_->window()->addServerSlot(QUrl(QStringLiteral("//192.0.2.40"), QUrl::TolerantMode));
    std::swap(engine_->receivers[0], engine_->receivers[1]);
    client_->window()->sweep();
    QTRY_COMPARE_WITH_TIMEOUT(client_->window()->discovered().count(), 2, 5000);  // the sweep's answers
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains("startMirror"), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 "});
}

void MainWindowTest::refusedLoginShowsFailure() {
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    engine_->loginResult = -6;
    QVERIFY(client_->clickMirror());
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(), QStringList{kUnreachable}, 5000);
    QVERIFY(!engine_->calls().contains("startMirror"));
    QVERIFY(!client_->mirrorButton()->isChecked());
    // Still chosen: the next click tries it again.
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
    engine_->loginResult = 0;
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
}

void MainWindowTest::pinReceiverAsksForPinAndRemembersIt() {
    startWithPinReceiver();
    waitForSelection(QStringLiteral("Meeting Room"));
    QVERIFY(client_->clickMirror());
    QVERIFY(ClientDriver::enterPin(QString::fromLatin1(kPin)));
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 4821"});

    // Stopping and starting again reuses the PIN without asking.
    stopMirroring();
    engine_->clearCalls();
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains("startMirror"), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 4821"});
    QVERIFY(!ClientDriver::pinDialog());
}

void MainWindowTest::wrongPinIsReportedAndForgotten() {
    startWithPinReceiver();
    waitForSelection(QStringLiteral("Meeting Room"));
    QVERIFY(client_->clickMirror());
    QVERIFY(ClientDriver::enterPin(QStringLiteral("1111")));
    // The dialog comes back at once, saying why; no box.
    QTRY_VERIFY_WITH_TIMEOUT(ClientDriver::pinProblem().contains(QStringLiteral("可能已更改")), 5000);
    QCOMPARE(mirrorState(), MirrorController::State::WaitingForPin);
    QVERIFY(client_->messages().isEmpty());
    QVERIFY(!engine_->calls().contains("startMirror"));
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
    QVERIFY(!client_->mirrorButton()->isChecked());

    QVERIFY(ClientDriver::enterPin(QString::fromLatin1(kPin)));
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains("startMirror"), 5000);
}

void MainWindowTest::changedMaskDropsThePin() {
    startWithPinReceiver();
    mirrorSelected(QString::fromLatin1(kPin));
    stopMirroring();

    // The receiver now reports another capability mask: the PIN is asked again.
    engine_->receivers[0].mask = kServerMaskPinRequired | 4u;
    engine_->clearCalls();
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(ClientDriver::pinDialog() != nullptr, 5000);
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
}

void MainWindowTest::failedStart_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("media library failed") << -1 << kMediaFailed;
    QTest::newRow("no answer") << -6 << kUnreachable;
    QTest::newRow("no free place") << -15 << kScreenFull;
    QTest::newRow("refused") << -20 << "warning: 接收器“Meeting Room”（192.0.2.11）拒绝了投屏（代码 -20）。";
}

void MainWindowTest::failedStart() {
    QFETCH(int, result);
    QFETCH(QString, message);
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    engine_->startResult = result;
    QVERIFY(client_->clickMirror());
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(), QStringList{message}, 5000);
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
    QVERIFY(!client_->mirrorButton()->isChecked());
    QCOMPARE(client_->mirrorButton()->work(), MainButton::Work::None);
    QVERIFY(!client_->fullscreenButton()->isVisible());
    QVERIFY(client_->selector()->isEnabled());
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
    // A refusal that the engine also reports as the call's end is told once.
    const Reason ended = result;
    std::thread([&] { static_cast<StewardNotify*>(client_->window())->onCallEnd(ended); }).join();
    QTest::qWait(100);
    QCOMPARE(client_->messages().size(), 1);
}

void MainWindowTest::blockedLoginKeepsTheWindowAnsweringAndAClickCancelsIt() {
    startWithLoginHeld();
    QCOMPARE(client_->mirrorButton()->work(), MainButton::Work::Connecting);
    QVERIFY(!client_->selector()->isEnabled());
    {
        EventLoopLatency latency;
        QTest::qWait(1000);
        QVERIFY2(latency.worstMs() < EventLoopLatency::kAnsweringMs, qPrintable(QString::number(latency.worstMs())));
    }

    // A display change waits its turn behind the login.
    client_->window()->displayChange();

    // The click cancels at once; the answer that comes later changes nothing.
    QVERIFY(client_->clickMirror());
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
    QCOMPARE(client_->mirrorButton()->work(), MainButton::Work::None);
    QVERIFY(client_->selector()->isEnabled());
    engine_->release(QStringLiteral("login"));
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains("onDisplayChange"), 5000);
    QVERIFY(debug_->waitFor(QStringLiteral("of a given-up attempt changes nothing"), 5000));
    QVERIFY(!engine_->calls().contains("startMirror"));
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
    QVERIFY(client_->messages().isEmpty());

    // The next click mirrors as usual.
    mirrorSelected();
}

void MainWindowTest::startGivenUpWhileTheReceiverAnswersIsStoppedAgain() {
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    engine_->hold(QStringLiteral("startMirror"));
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains("startMirror"), 5000);
    QCOMPARE(mirrorState(), MirrorController::State::Starting);
    client_->window()->stop();  // the session is locked meanwhile
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
    engine_->release(QStringLiteral("startMirror"));
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains("stopMirror"), 5000);
    const QStringList calls = engine_->calls();
    QCOMPARE(calls.mid(calls.indexOf("startMirror")), (QStringList{"startMirror", "stopMirror"}));
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
    QVERIFY(!client_->mirrorButton()->isChecked());
    QVERIFY(client_->messages().isEmpty());
}

void MainWindowTest::pinDialogClosedWithoutDigitsGivesTheAttemptUp() {
    startWithPinReceiver();
    waitForSelection(QStringLiteral("Meeting Room"));
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(ClientDriver::pinDialog() != nullptr, 5000);
    QCOMPARE(mirrorState(), MirrorController::State::WaitingForPin);
    ClientDriver::pinDialog()->close();
    waitUntilIdle();
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    QVERIFY(client_->messages().isEmpty());
    // Asked again at the next click.
    QVERIFY(client_->clickMirror());
    QVERIFY(ClientDriver::enterPin(QString::fromLatin1(kPin)));
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
}

// The engine's destruction ends the login's wait at once: the window goes
// without waiting for the receiver, and nothing runs on the engine after.
void MainWindowTest::quitDuringAnAttempt() {
    startWithLoginHeld();
    QElapsedTimer closing;
    closing.start();
    client_.reset();
    const qint64 tookMs = closing.elapsed();
    QVERIFY2(tookMs < 1000, qPrintable(QString::number(tookMs)));
}

void MainWindowTest::callEnds_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("message");
    QTest::newRow("no free place") << -15 << kScreenFull;
    QTest::newRow("hung up") << 2 << "warning: 接收器“Meeting Room”（192.0.2.11）结束了投屏。";
    // A closed connection (-6) is tried again: lostCallIsTriedAgain and on.
}

void MainWindowTest::callEnds() {
    QFETCH(int, reason);
    QFETCH(QString, message);
    start();
    mirrorSelected();
    engine_->clearCalls();

    // From an engine thread, as the engine reports it.
    const Reason ended = reason;
    std::thread([&] { static_cast<StewardNotify*>(client_->window())->onCallEnd(ended); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(), QStringList{message}, 5000);
    QVERIFY(engine_->calls().contains("stopMirror"));
    QVERIFY(!client_->mirrorButton()->isChecked());
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
}

// Space starts, Return stops: the main button has the keyboard from the
// start, and again once the receiver list is closed.
void MainWindowTest::keyboardWorksTheMainButton() {
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    client_->host()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(client_->host()));
    QVERIFY(client_->mirrorButton()->hasFocus());
    QTest::keyClick(client_->window(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    QTest::keyClick(client_->window(), Qt::Key_Return);
    waitUntilIdle();

    client_->window()->requestServerPanel();
    QTest::keyClick(client_->window(), Qt::Key_Escape);  // closes the list
    QVERIFY(client_->mirrorButton()->hasFocus());
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
    QTest::keyClick(client_->window(), Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
}

// Closed with its close button (or Escape), the receiver list leaves the
// receiver chosen before, and the main button still mirrors to it.
// The settings chosen in one run are the engine's and the window's in the
// next; a device or screen that is gone since falls back to the default.
// Each mode's entry shows the picture size, the rate and the bitrate that
// the engine reads for it from TaviClient.ini; a mode the file lacks shows
// only its name.
void MainWindowTest::settingsWindowSaysWhatEachModeSends() {
    modes_ = {{15, 1920, 1080, 2, 20, 4000}, {30, 0, 0, 1, 23, 8000}};
    start();
    client_->window()->requestConfigPanel();
    QTRY_VERIFY_WITH_TIMEOUT(ConfigWindowDriver::shown() != nullptr, 5000);
    // The mode list is the one on show when the window opens.
    const QList<ConfigLabel*> modes = ConfigWindowDriver(ConfigWindowDriver::shown()).visibleEntries();
    QCOMPARE(modes.size(), 3);
    QCOMPARE(modes[0]->detail(), QStringLiteral("1920×1080，15 帧/秒，最高 4000 kbit/s"));
    QCOMPARE(modes[1]->detail(), QStringLiteral("屏幕原尺寸，30 帧/秒，最高 8000 kbit/s"));
    QCOMPARE(modes[2]->detail(), QString());
    QVERIFY(modes[0]->accessibleName().contains(QStringLiteral("4000 kbit/s")));
}

// The screens carry the names the media library knows them by, whatever Qt
// makes of the display (here one screen of its own for the engine's two).
void MainWindowTest::settingsWindowNamesTheScreens() {
    screens_ = 2;
    screenNames_ = QStringList{"DP-1", "HDMI-A-1"};
    start();
    client_->window()->requestConfigPanel();
    QTRY_VERIFY_WITH_TIMEOUT(ConfigWindowDriver::shown() != nullptr, 5000);
    ConfigWindowDriver settings(ConfigWindowDriver::shown());
    QVERIFY(settings.click(settings.tab(ConfigWindowDriver::ScreenTab)));
    const QList<ConfigLabel*> screens = settings.visibleEntries();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens[0]->detail(), QStringLiteral("DP-1"));
    QCOMPARE(screens[1]->detail(), QStringLiteral("HDMI-A-1"));
    QCOMPARE(screens[1]->accessibleName(), QStringLiteral("显示器 1 HDMI-A-1"));
}

void MainWindowTest::choicesSurviveARestart_data() {
    QTest::addColumn<QStringList>("devicesNext");
    QTest::addColumn<int>("screensNext");
    QTest::addColumn<QStringList>("expected");
    const QStringList devices{"Speakers", "Headset"};
    QTest::newRow("all there") << devices << 2
                               << QStringList{"setMirrorMode 3", "setAudioDevice 1", "setScreen 1", "setVideoMode 1"};
    QTest::newRow("device renumbered") << QStringList{"Headset"} << 2
                                       << QStringList{"setMirrorMode 3", "setAudioDevice 0", "setScreen 1",
                                                      "setVideoMode 1"};
    QTest::newRow("device and screen gone")
        << QStringList{"Speakers"} << 1
        << QStringList{"setMirrorMode 3", "setAudioDevice -3", "setScreen 0", "setVideoMode 1"};
}

void MainWindowTest::choicesSurviveARestart() {
    QFETCH(QStringList, devicesNext);
    QFETCH(int, screensNext);
    QFETCH(QStringList, expected);
    devices_ = QStringList{"Speakers", "Headset"};
    screens_ = 2;
    start();
    client_->window()->requestConfigPanel();
    QTRY_VERIFY_WITH_TIMEOUT(ConfigWindowDriver::shown() != nullptr, 5000);
    ConfigWindow* settings = ConfigWindowDriver::shown();
    // As the lists report clicks: performance, mode 2, the second device,
    // the second screen.
    QVERIFY(QMetaObject::invokeMethod(settings, "modeSelected", Q_ARG(int, 2)));
    QVERIFY(QMetaObject::invokeMethod(settings, "videoSelected", Q_ARG(int, 1)));
    QVERIFY(QMetaObject::invokeMethod(settings, "audioSelected", Q_ARG(int, 4 + 1)));
    QVERIFY(QMetaObject::invokeMethod(settings, "screenSelected", Q_ARG(int, 1)));
    client_.reset();

    devices_ = devicesNext;
    screens_ = screensNext;
    start();
    QStringList made;
    for (const QString& call : engine_->calls()) {
        if (call.startsWith("setMirrorMode") || call.startsWith("setAudioDevice") || call.startsWith("setScreen"))
            made << call;
    }
    QCOMPARE(made.mid(0, 3), expected.mid(0, 3));
    QTRY_COMPARE_WITH_TIMEOUT(engine_->fakeStreamer().videoModes, QVector<bool>{true}, 5000);
}

// The stored mirror mode is the engine's at start, unless it is one the
// settings window does not offer (General, a number edited in, text): then
// the start is in video mode.
void MainWindowTest::storedMirrorMode_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("office") << "1" << int(kMirrorModeOffice);
    QTest::newRow("performance") << "3" << int(kMirrorModePerformance);
    QTest::newRow("General") << "0" << int(kMirrorModeVideo);
    QTest::newRow("past the list") << "4" << int(kMirrorModeVideo);
    QTest::newRow("not a number") << "office" << int(kMirrorModeVideo);
}

void MainWindowTest::storedMirrorMode() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    QSettings(QStringLiteral("user_choices.ini"), QSettings::IniFormat).setValue(QStringLiteral("mirror/mode"), stored);
    start();
    QCOMPARE(engine_->callsStartingWith("setMirrorMode"),
             QStringList{QStringLiteral("setMirrorMode %1").arg(expected)});
}

void MainWindowTest::closingTheReceiverListKeepsTheChoice() {
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    client_->window()->requestServerPanel();
    client_->window()->sweep();  // the open list sweeps anew
    client_->window()->selectServer(-1);
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
    mirrorSelected();
}

// Tab from the main button reaches the selector, settings, exit, minimise
// and close, and comes back; Backtab goes the other way; Space clicks.
void MainWindowTest::tabGoesRoundTheControls() {
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    client_->host()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(client_->host()));
    const auto focusedName = [this] {
        auto* button = dynamic_cast<GraphicsButton*>(client_->window()->scene()->focusItem());
        return button ? button->accessibleName() : QString();
    };
    QCOMPARE(focusedName(), QStringLiteral("开始投屏"));
    QStringList reached;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(client_->window(), Qt::Key_Tab);
        reached << focusedName();
    }
    QCOMPARE(reached, (QStringList{"Meeting Room", "设置", "退出", "最小化", "关闭", "开始投屏"}));
    QTest::keyClick(client_->window(), Qt::Key_Backtab);
    QCOMPARE(focusedName(), QStringLiteral("关闭"));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(client_->window(), Qt::Key_Backtab);
    QCOMPARE(focusedName(), QStringLiteral("设置"));
    QTest::keyClick(client_->window(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(ConfigWindowDriver::shown() != nullptr, 5000);
}

// Through Qt's accessibility interfaces, as a screen reader sees the window:
// its drawn controls by name and place, and a press action on each.
void MainWindowTest::screenReaderFindsAndPressesTheControls() {
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(client_->window());
    QVERIFY(window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Tavi投屏"));
    QHash<QString, QAccessibleInterface*> controls;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* control = window->child(i);
        QVERIFY(control);
        QCOMPARE(control->parent()->object(), client_->window());
        QCOMPARE(window->indexOfChild(control), i);
        controls.insert(control->text(QAccessible::Name), control);
    }
    for (const char* name : {"开始投屏", "Meeting Room", "设置", "退出"}) {
        QAccessibleInterface* control = controls.value(QString::fromUtf8(name));
        QVERIFY2(control, name);
        QCOMPARE(control->role(), QAccessible::Button);
        QVERIFY(control->state().focusable);
        QVERIFY(!control->state().invisible);
        QVERIFY(control->actionInterface());
        // Where it is on the screen: a point of it finds it again.
        QCOMPARE(window->childAt(control->rect().center().x(), control->rect().center().y()), control);
    }
    QVERIFY(!controls.value(QStringLiteral("Meeting Room"))->text(QAccessible::Description).isEmpty());
    QVERIFY2(!controls.contains(QStringLiteral("开启全屏")), "hidden until mirroring");

    controls.value(QStringLiteral("开始投屏"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    QAccessibleInterface* mainButton = QAccessible::queryAccessibleInterface(client_->mirrorButton());
    QCOMPARE(mainButton->text(QAccessible::Name), QStringLiteral("结束投屏"));
    controls.value(QStringLiteral("设置"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY_WITH_TIMEOUT(ConfigWindowDriver::shown() != nullptr, 5000);
}

void MainWindowTest::receiverModifyUpdatesFullscreenButton() {
    start();
    mirrorSelected();
    engine_->clearCalls();
    std::thread([&] { static_cast<StewardNotify*>(client_->window())->onCallUpdate(true); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(client_->fullscreenButton()->isChecked(), 5000);
    std::thread([&] { static_cast<StewardNotify*>(client_->window())->onCallUpdate(false); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(!client_->fullscreenButton()->isChecked(), 5000);
    QVERIFY(engine_->calls().isEmpty());  // nothing is sent back
}

void MainWindowTest::fullscreenButtonTogglesOnTheReceiver() {
    start();
    mirrorSelected();
    engine_->clearCalls();
    QVERIFY(client_->click(client_->fullscreenButton()));
    QTRY_COMPARE_WITH_TIMEOUT(engine_->calls(), QStringList{"requestFullscreen"}, 5000);
    QVERIFY(client_->fullscreenButton()->isChecked());
    QVERIFY(client_->click(client_->fullscreenButton()));
    QTRY_COMPARE_WITH_TIMEOUT(engine_->calls(), (QStringList{"requestFullscreen", "exitFullscreen"}), 5000);
    QVERIFY(!client_->fullscreenButton()->isChecked());
}

void MainWindowTest::lockStopsMirroring() {
    start();
    mirrorSelected();
    engine_->clearCalls();
    client_->window()->stop();
    waitUntilIdle();
    QCOMPARE(engine_->calls(), QStringList{"stopMirror"});
    QVERIFY(!client_->mirrorButton()->isChecked());
    QVERIFY(client_->messages().isEmpty());
}

void MainWindowTest::typedAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("probe");
    QTest::newRow("address") << "192.0.2.31"
                             << "detectServer 192.0.2.31";
    QTest::newRow("address and port") << "192.0.2.31:9000"
                                      << "detectServer 192.0.2.31";
    QTest::newRow("name") << "receiver.example"
                          << "";
    QTest::newRow("too long") << "192.0.2.3111111111"
                              << "";
    QTest::newRow("out of range") << "192.0.2.256"
                                  << "";
    QTest::newRow("ipv6") << "[2001:db8::1]"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
}

void MainWindowTest::typedAddress() {
    QFETCH(QString, typed);
    QFETCH(QString, probe);
    start();
    engine_->clearCalls();
    client_->window()->addServerSlot(QUrl(QStringLiteral("//") + typed, QUrl::TolerantMode));
    if (probe.isEmpty()) {
        QVERIFY(engine_->callsStartingWith("detectServer").isEmpty());
        QCOMPARE(client_->messages(), QStringList{"information: 请输入正确的IPv4地址，例如 192.168.1.20"});
    } else {
        QCOMPARE(engine_->callsStartingWith("detectServer"), QStringList{probe});
        QVERIFY(client_->messages().isEmpty());
    }
}

void MainWindowTest::historySurvivesARestart() {
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room", 0x01000007),
                  FakeSteward::receiver("192.0.2.12", "Hall", 0x01000007)};
    start();
    client_->window()->requestServerPanel();
    QTRY_COMPARE_WITH_TIMEOUT(client_->receiverRows().size(), 2, 5000);  // the answers of the first sweep
    client_->window()->selectServer(1);
    QCOMPARE(client_->selection(), QStringLiteral("Hall"));
    client_.reset();
    QVERIFY(QFile::exists(QStringLiteral("server_list.dat")));

    // The next run probes the remembered receiver directly.
    receivers_.clear();
    start();
    QVERIFY(engine_->calls().contains("detectServer 192.0.2.12"));
}

void MainWindowTest::unreadableHistoryIsKeptAsideAndToldOnce() {
    {
        QFile damaged(QStringLiteral("server_list.dat"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("qbjs, but not a history");
    }
    start();
    const QString told =
        QStringLiteral("warning: 主机历史记录已损坏，无法读取，已另存为 server_list.dat.bad。历史记录将重新开始。");
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(), QStringList{told}, 5000);
    QFile kept(QStringLiteral("server_list.dat.bad"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll().endsWith("not a history"));
    // The receiver picked now starts the new history.
    waitForSelection(QStringLiteral("Meeting Room"));
    client_->window()->requestServerPanel();
    client_->window()->selectServer(0);
    HistoryList saved;
    saved.load();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(client_->messages(), QStringList{told});
}

// Mirrored to with a PIN before, the receiver now says it needs none: the
// user is asked, and once they agree the question is not asked again.
void MainWindowTest::receiverThatNoLongerAsksForItsPinIsMirroredOnceTheUserAgrees() {
    {
        HistoryList earlier;
        earlier.remember(ServerList::ServerInfo::fromRecord(
            FakeSteward::receiver("192.0.2.11", "Meeting Room", 0x01000008, kServerMaskPinRequired)));
    }
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    engine_->clearCalls();
    client_->messages().clear();
    client_->presenter().confirmAnswer = false;
    QVERIFY(client_->clickMirror());
    QCOMPARE(client_->messages().size(), 1);
    QVERIFY(client_->messages().at(0).startsWith(QStringLiteral("confirm: ")));
    QCOMPARE(engine_->calls(), QStringList());  // said no: nothing happens

    client_->presenter().confirmAnswer = true;
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 "});
    QCOMPARE(client_->messages().size(), 2);
    stopMirroring();
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    QCOMPARE(client_->messages().size(), 2);
}

// With nothing answering, the open list says it searches, and once two
// sweeps came back empty, that none was found.
void MainWindowTest::emptyReceiverListSaysNoneWasFound() {
    receivers_.clear();
    start();
    client_->window()->requestServerPanel();
    QGraphicsTextItem* notice = nullptr;
    for (QGraphicsItem* item : client_->window()->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            notice = text;
    QVERIFY(notice);
    QVERIFY(notice->toPlainText().contains(QStringLiteral("正在查找主机")));
    // The next two sweeps, as the timer runs them, each ending the one before.
    client_->window()->sweep();
    QVERIFY(notice->toPlainText().contains(QStringLiteral("正在查找主机")));
    client_->window()->sweep();
    QVERIFY(notice->toPlainText().contains(QStringLiteral("未找到主机")));
}

void MainWindowTest::closeWithoutTrayQuits_data() {
    QTest::addColumn<bool>("mirroring");
    QTest::addColumn<bool>("answer");  // to the question whether to quit
    QTest::addColumn<bool>("quits");
    QTest::newRow("idle: no question") << false << false << true;
    QTest::newRow("mirroring, stay") << true << false << false;
    QTest::newRow("mirroring, quit") << true << true << true;
}

// Without a tray (GNOME, sway) a window hidden there could not come back:
// the cross quits, and asks first while mirroring.
void MainWindowTest::closeWithoutTrayQuits() {
    QFETCH(bool, mirroring);
    QFETCH(bool, answer);
    QFETCH(bool, quits);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this desktop has a system tray");
    start();
    if (mirroring)
        mirrorSelected();
    client_->presenter().confirmAnswer = answer;
    // The cross at the top right.
    QVERIFY(client_->click(client_->window()->scene()->itemAt(QPointF(298, 22), QTransform())));
    QCOMPARE(client_->messages().size(), mirroring ? 1 : 0);
    if (mirroring)
        QVERIFY(client_->messages().value(0).startsWith(QStringLiteral("confirm: 正在投屏")));
    QTRY_COMPARE_WITH_TIMEOUT(!client_->host()->isVisible(), quits, 5000);
    QVERIFY(!client_->host()->isMinimized());
    if (!quits)
        QCOMPARE(mirrorState(), MirrorController::State::Mirroring);
}

void MainWindowTest::exitButtonClosesBothWindows() {
    start();
    QVERIFY(client_->click(client_->window()->scene()->itemAt(QPointF(50, 460), QTransform())));
    QTRY_VERIFY_WITH_TIMEOUT(ConfigWindowDriver::shown() != nullptr, 5000);
    // The exit button, at the bottom right.
    QVERIFY(client_->click(client_->window()->scene()->itemAt(QPointF(262, 461), QTransform())));
    QTRY_VERIFY_WITH_TIMEOUT(!client_->host()->isVisible(), 5000);
    QVERIFY(!ConfigWindowDriver::shown());
}

void MainWindowTest::pinNeverReachesTheLog() {
    startWithPinReceiver();
    mirrorSelected(QString::fromLatin1(kPin));
    stopMirroring();
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    const QStringList debugLines = debug_->lines();
    QVERIFY(!debugLines.isEmpty());
    for (const QString& line : debugLines)
        QVERIFY2(!line.contains(QLatin1String(kPin)), qPrintable(line));
}

// The window is in the tray: whatever closes the PIN dialog, the program
// goes on, and the attempt is given up without a word.
void MainWindowTest::pinDialogClosingWhileHiddenKeepsTheProgram_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Return on no digits") << "return";
    QTest::newRow("OK on no digits") << "ok";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("cancel button") << "cancel";
    QTest::newRow("window system") << "close";
}

void MainWindowTest::pinDialogClosingWhileHiddenKeepsTheProgram() {
    QFETCH(QString, how);
    startWithPinReceiver();
    waitForSelection(QStringLiteral("Meeting Room"));
    client_->host()->hide();
    client_->window()->mirrorButtonClicked();  // as the tray's menu does
    QTRY_VERIFY_WITH_TIMEOUT(ClientDriver::pinDialog() != nullptr, 5000);
    QPinLineEdit* dialog = ClientDriver::pinDialog();
    const QList<QLineEdit*> boxes = dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(boxes.size(), 4);
    QPushButton* button = nullptr;
    for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
        if (candidate->text() == (how == "ok" ? QStringLiteral("确 定") : QStringLiteral("取 消")))
            button = candidate;
    }
    QVERIFY(button);

    ProgramLoop loop;
    const int result = loop.run(
        [&] {
            if (how == "return")
                QTest::keyClick(boxes[3], Qt::Key_Return);
            else if (how == "escape")
                QTest::keyClick(boxes[0], Qt::Key_Escape);
            else if (how == "close")
                dialog->close();
            else
                QTest::mouseClick(button, Qt::LeftButton);
        },
        [&] { return !ClientDriver::pinDialog() && mirrorState() == MirrorController::State::Idle; });
    QCOMPARE(result, ProgramLoop::kEndedByTest);
    QVERIFY(!loop.quitBySurprise);
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    QVERIFY(client_->messages().isEmpty());
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
    QVERIFY(!client_->host()->isVisible());
}

// The connection-lost message, shown as the program shows it and closed with
// its OK while the window is in the tray.
void MainWindowTest::messageClosingWhileHiddenKeepsTheProgram() {
    MessageBoxPresenter boxes;
    client_ = std::make_unique<ClientDriver>(
        [this](StewardNotify* notify) {
            engine_ = new FakeSteward(notify);
            engine_->receivers = receivers_;
            return engine_;
        },
        &boxes);
    mirrorSelected();
    client_->host()->hide();
    // Tried again in vain for a moment first.
    engine_->loginResult = -6;
    client_->window()->mirroring().setReconnectBound(300);

    ProgramLoop loop;
    bool answered = false;
    const int result =
        loop.run([&] { std::thread([&] { static_cast<StewardNotify*>(client_->window())->onCallEnd(-6); }).join(); },
                 [&] { return answered && !shownMessageBox(); },
                 [&] {
                     if (QWidget* box = shownMessageBox()) {
                         answered = true;
                         QTest::keyClick(box, Qt::Key_Return);
                     }
                 });
    QCOMPARE(result, ProgramLoop::kEndedByTest);
    QVERIFY(!loop.quitBySurprise);
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
}

// The receiver's PIN changed since it was remembered: the login is refused,
// the PIN forgotten, and the dialog asks for the new one.
void MainWindowTest::rememberedPinRefusedAsksAgain() {
    startWithPinReceiver();
    mirrorSelected(QString::fromLatin1(kPin));
    stopMirroring();
    engine_->acceptedPin = QStringLiteral("9999");
    engine_->clearCalls();
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(ClientDriver::pinProblem().contains(QStringLiteral("可能已更改")), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 4821"});
    QVERIFY(client_->messages().isEmpty());
    QVERIFY(QTest::qWaitForWindowExposed(ClientDriver::pinDialog()));
    QVERIFY(ClientDriver::pinDialog()->grab().save(QStringLiteral(TAVI_TEST_OUTPUT_DIR "/cause-pin-refused.png")));
    QVERIFY(ClientDriver::enterPin(QStringLiteral("9999")));
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    QCOMPARE(engine_->callsStartingWith("login").last(), QStringLiteral("login 192.0.2.11 8191 9999"));

    // The new one is remembered in turn.
    stopMirroring();
    engine_->clearCalls();
    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 9999"});
}

// A slow network: the answer to the click's sweep comes well after the half
// second the window used to wait, and the attempt goes on when it comes.
void MainWindowTest::receiverAnsweringLateIsMirrored() {
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    engine_->answersSweeps = false;
    QVERIFY(client_->clickMirror());
    QTest::qWait(800);  // the receiver's late answer, not a wait for the client
    QCOMPARE(mirrorState(), MirrorController::State::Confirming);
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    const _ServerInfo answer = receivers_.first();
    std::thread([&] { static_cast<StewardNotify*>(client_->window())->onServerDetected(&answer); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 "});
    QVERIFY(client_->messages().isEmpty());
}

void MainWindowTest::pickingTheMirroredReceiverAgainKeepsMirroring() {
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room"), FakeSteward::receiver("192.0.2.12", "Hall")};
    start();
    mirrorSelected();
    engine_->clearCalls();
    client_->window()->requestServerPanel();
    QTRY_COMPARE_WITH_TIMEOUT(client_->receiverRows().size(), 2, 5000);  // the sweep's answers
    client_->window()->selectServer(0);
    // A stop would leave Mirroring at once, before its call on the engine.
    QCOMPARE(mirrorState(), MirrorController::State::Mirroring);
    QVERIFY(!engine_->calls().contains("stopMirror"));
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));

    // Another receiver picked stops the mirror, as before.
    client_->window()->requestServerPanel();
    QTRY_COMPARE_WITH_TIMEOUT(client_->receiverRows().size(), 2, 5000);
    client_->window()->selectServer(1);
    waitUntilIdle();
    QVERIFY(engine_->calls().contains("stopMirror"));
}

// Quit while mirroring stops the call as the stop button does before the
// program ends; a receiver that does not take the hang-up holds the exit
// only for the bound.
void MainWindowTest::quitHangsUpBeforeTheProgramEnds_data() {
    QTest::addColumn<bool>("stopHangs");
    QTest::newRow("receiver answers") << false;
    QTest::newRow("stop hangs") << true;
}

void MainWindowTest::quitHangsUpBeforeTheProgramEnds() {
    QFETCH(bool, stopHangs);
    start();
    mirrorSelected();
    engine_->clearCalls();
    if (stopHangs)
        engine_->hold(QStringLiteral("stopMirror"));
    // As the program's main has it.
    connect(client_->window(), &MainWindow::quitReady, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    ProgramLoop loop;
    QElapsedTimer quitting;
    quitting.start();
    const int result = loop.run([&] { client_->window()->quitProgram(); }, [] { return false; });
    const qint64 tookMs = quitting.elapsed();
    QCOMPARE(result, 0);  // the program's own quit
    QVERIFY(!loop.quitBySurprise);
    QCOMPARE(engine_->calls().value(0), QStringLiteral("stopMirror"));
    QVERIFY(!client_->host()->isVisible());
    if (!stopHangs) {
        QCOMPARE(mirrorState(), MirrorController::State::Idle);
        return;
    }
    QVERIFY2(tookMs < 2000 + 3000, qPrintable(QString::number(tookMs)));
    // The hang-up still waits for the receiver; the engine's destruction
    // ends that wait, and the window goes at once.
    QElapsedTimer closing;
    closing.start();
    client_.reset();
    const qint64 closedMs = closing.elapsed();
    QVERIFY2(closedMs < 1000, qPrintable(QString::number(closedMs)));
}

// Every way a mirror fails or ends, and what the user is told: a box naming
// the cause, a word in the status line for what the user did on this
// desktop, nothing for a stop the user asked for. Each is saved as it looks,
// into the build directory.
void MainWindowTest::eachCauseSaysWhatHappened_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("shown");
    const QString receiver = QStringLiteral("接收器“Meeting Room”（192.0.2.11）");
    QTest::newRow("no-answer") << "gone" << kNoAnswer;
    QTest::newRow("unreachable") << "login -6" << kUnreachable;
    QTest::newRow("login-refused") << "login -7"
                                   << "information: " + receiver + "拒绝了登录（代码 -7）。";
    QTest::newRow("screen-full") << "start -15" << kScreenFull;
    QTest::newRow("call-refused") << "start -20"
                                  << "warning: " + receiver + "拒绝了投屏（代码 -20）。";
    QTest::newRow("media-failed") << "start -1 encoder: cannot open the H.264 encoder"
                                  << "warning: 无法开始录制屏幕和声音：encoder: cannot open the H.264 encoder";
    QTest::newRow("no-portal") << "start -1 portal: cannot start the screen cast: no desktop portal: x"
                               << "information: 此桌面没有屏幕录制服务。请安装 xdg-desktop-portal 和与桌面相符的后端"
                                  "（GNOME 用 xdg-desktop-portal-gnome，KDE 用 xdg-desktop-portal-kde，sway 等 "
                                  "wlroots 桌面用 xdg-desktop-portal-wlr），然后重新登录。";
    QTest::newRow("window-gone-at-start") << "start -1 capture: the shared window was closed"
                                          << "status: 共享的窗口已关闭，已改为共享屏幕。";
    QTest::newRow("dialog-cancelled")
        << "start -1 portal: cannot start the screen cast: the user cancelled the screen-cast dialog"
        << "status: 已在本机取消共享屏幕";
    QTest::newRow("hung-up") << "end 2"
                             << "warning: " + receiver + "结束了投屏。";
    QTest::newRow("connection-lost") << "end -6"
                                     << "warning: 与" + receiver + "的连接中断了。";
    QTest::newRow("stopped-answering") << "silent end -6"
                                       << "warning: " + receiver + "不再应答，投屏已结束。";
    QTest::newRow("share-stopped") << "end -1"
                                   << "status: 本机桌面已停止共享屏幕";
    // What the media library said comes after " | ".
    QTest::newRow("window-closed") << "end -1 | capture: the shared window was closed"
                                   << "status: 共享的窗口已关闭，投屏已结束。";
    QTest::newRow("user-stop") << "stop"
                               << "";
}

void MainWindowTest::eachCauseSaysWhatHappened() {
    QFETCH(QString, cause);
    QFETCH(QString, shown);
    const QByteArray endWhy = cause.section(QStringLiteral(" | "), 1).toUtf8();
    cause = cause.section(QStringLiteral(" | "), 0, 0);
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    StewardNotify* notify = client_->window();
    const auto fromEngine = [notify](const std::function<void(StewardNotify*)>& report) {
        std::thread([&] { report(notify); }).join();
    };
    const QStringList words = cause.split(QLatin1Char(' '));
    if (cause == "gone")
        engine_->receivers.clear();
    else if (words[0] == "login")
        engine_->loginResult = words[1].toInt();
    else if (words[0] == "start")
        engine_->startResult = words[1].toInt();
    if (words[0] == "start" && words.size() > 2) {
        const QByteArray why = words.mid(2).join(QLatin1Char(' ')).toUtf8();
        fromEngine([why](StewardNotify* n) { n->onMediaFailure(why.constData()); });
    }
    QVERIFY(client_->clickMirror());
    if (cause.contains("end") || cause == "stop") {
        QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
        if (cause.startsWith("silent")) {
            fromEngine([](StewardNotify* n) { n->onLinkSilent(true); });
            QTRY_COMPARE_WITH_TIMEOUT(client_->window()->statusText(), QStringLiteral("接收器“Meeting Room”没有应答…"),
                                      5000);
        }
        if (cause == "stop") {
            QVERIFY(client_->clickMirror());
        } else {
            if (words.last() == "-6") {
                // Tried again, in vain, for a moment.
                engine_->loginResult = -6;
                client_->window()->mirroring().setReconnectBound(300);
            }
            const Reason reason = words.last().toInt();
            if (!endWhy.isEmpty())
                fromEngine([endWhy](StewardNotify* n) { n->onMediaFailure(endWhy.constData()); });
            fromEngine([reason](StewardNotify* n) { n->onCallEnd(reason); });
        }
    }
    waitUntilIdle();
    const QString name = QStringLiteral(TAVI_TEST_OUTPUT_DIR "/cause-%1.png").arg(QTest::currentDataTag());
    if (shown.startsWith("status: ")) {
        QCOMPARE(client_->window()->statusText(), shown.mid(8));
        QVERIFY(client_->messages().isEmpty());
        QVERIFY(client_->host()->grab().save(name));
    } else if (shown.isEmpty()) {
        QVERIFY(client_->messages().isEmpty());
        QVERIFY(client_->window()->statusText().isEmpty());
    } else {
        QCOMPARE(client_->messages(), QStringList{shown});
        const bool information = shown.startsWith("information: ");
        FlatMessageBox box(information ? FlatMessageBox::Kind::Information : FlatMessageBox::Kind::Warning,
                           QStringLiteral("TaviClient"), shown.section(QStringLiteral(": "), 1), client_->window());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY(box.grab().save(name));
    }
    qInfo("%s", qPrintable(name));
}

// The connection closes under the call, neither end meaning it: the window
// says it reconnects, and each try asks the receiver by a sweep first, then
// logs in with the remembered PIN and starts; the first try fails, the
// next one mirrors again without a click.
void MainWindowTest::lostCallIsTriedAgain() {
    startWithPinReceiver();
    mirrorSelected(QString::fromLatin1(kPin));
    engine_->clearCalls();
    engine_->loginResult = -6;  // not back yet
    loseTheCall();
    QTRY_COMPARE_WITH_TIMEOUT(client_->window()->statusText(), kReconnecting, 5000);
    QVERIFY(client_->window()->mirroring().reconnecting());
    QCOMPARE(client_->mirrorButton()->work(), MainButton::Work::Connecting);
    QVERIFY(!client_->selector()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!engine_->callsStartingWith("login").isEmpty(), 5000);
    QCOMPARE(client_->window()->statusText(), kReconnecting);  // between tries too
    engine_->loginResult = 0;
    QTRY_COMPARE_WITH_TIMEOUT(mirrorState(), MirrorController::State::Mirroring, 10000);
    QVERIFY(!client_->window()->mirroring().reconnecting());
    QVERIFY(client_->mirrorButton()->isChecked());
    QVERIFY(client_->window()->statusText().isEmpty());
    QVERIFY(client_->messages().isEmpty());
    QVERIFY(!ClientDriver::pinDialog());

    // The call's stop first; then a sweep before every login, the PIN the
    // remembered one, and one start.
    const QStringList calls = engine_->calls();
    QCOMPARE(calls.value(0), QStringLiteral("stopMirror"));
    const QStringList logins = engine_->callsStartingWith("login");
    QVERIFY2(logins.size() >= 2, qPrintable(calls.join(", ")));
    int sweepAt = -1;
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i] == "startServerDetecting")
            sweepAt = i;
        if (calls[i].startsWith("login")) {
            QCOMPARE(calls[i], QStringLiteral("login 192.0.2.11 8191 4821"));
            QVERIFY2(sweepAt >= 0, qPrintable(calls.join(", ")));
            sweepAt = -1;
        }
    }
    QCOMPARE(engine_->callsStartingWith("startMirror").size(), 1);
}

// A receiver that answers a try with a refusal ends the tries with its own
// message; one whose PIN changed asks for the new one.
void MainWindowTest::refusalEndsTheTries_data() {
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("message");
    QTest::newRow("screen full") << "start -15" << kScreenFull;
    QTest::newRow("call refused") << "start -20"
                                  << "warning: 接收器“Meeting Room”（192.0.2.11）拒绝了投屏（代码 -20）。";
    QTest::newRow("pin changed") << "pin"
                                 << "";
}

void MainWindowTest::refusalEndsTheTries() {
    QFETCH(QString, refusal);
    QFETCH(QString, message);
    startWithPinReceiver();
    mirrorSelected(QString::fromLatin1(kPin));
    engine_->clearCalls();
    if (refusal == "pin")
        engine_->acceptedPin = QStringLiteral("9999");
    else
        engine_->startResult = refusal.section(QLatin1Char(' '), 1).toInt();
    loseTheCall();
    if (message.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(ClientDriver::pinProblem().contains(QStringLiteral("可能已更改")), 5000);
        QCOMPARE(mirrorState(), MirrorController::State::WaitingForPin);
        QVERIFY(client_->messages().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(client_->messages(), QStringList{message}, 5000);
        QCOMPARE(mirrorState(), MirrorController::State::Idle);
        QCOMPARE(engine_->callsStartingWith("startMirror").size(), 1);
    }
    QVERIFY(!client_->window()->mirroring().reconnecting());
    QVERIFY(client_->window()->statusText().isEmpty());
    QCOMPARE(engine_->callsStartingWith("login").size(), 1);
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
}

// The main button gives the tries up, here while one waits for the
// receiver to answer its sweep; nothing of it goes on afterwards.
void MainWindowTest::clickGivesTheTriesUp() {
    start();
    mirrorSelected();
    engine_->answersSweeps = false;
    engine_->clearCalls();
    loseTheCall();
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains("startServerDetecting"), 5000);
    QCOMPARE(mirrorState(), MirrorController::State::Confirming);
    QVERIFY(client_->window()->mirroring().reconnecting());
    QVERIFY(client_->clickMirror());
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
    QVERIFY(!client_->window()->mirroring().reconnecting());
    QCOMPARE(client_->mirrorButton()->work(), MainButton::Work::None);
    QVERIFY(client_->window()->statusText().isEmpty());
    QVERIFY(client_->selector()->isEnabled());
    // The receiver's late answer starts nothing.
    const _ServerInfo answer = receivers_.first();
    std::thread([&] { static_cast<StewardNotify*>(client_->window())->onServerDetected(&answer); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->discovered().count() == 1, 5000);
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    QVERIFY(client_->messages().isEmpty());
}

// The session is locked (or the computer sleeps, or the program quits)
// while the lost call's media stop: its stop stands, nothing is tried.
void MainWindowTest::lockWhileTheLostCallStopsTriesNothing() {
    start();
    mirrorSelected();
    engine_->clearCalls();
    engine_->hold(QStringLiteral("stopMirror"));
    loseTheCall();
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains("stopMirror"), 5000);
    QCOMPARE(mirrorState(), MirrorController::State::Stopping);
    client_->window()->stop();
    engine_->release(QStringLiteral("stopMirror"));
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(), QStringList{kConnectionLost}, 5000);
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
    QVERIFY(!client_->window()->mirroring().reconnecting());
    QCOMPARE(engine_->calls(), QStringList{"stopMirror"});
}

// A receiver that does not come back within the bound: the tries end with
// what ended the call, told once. The bound is shortened for the test; the
// tries fail in both ways they can (no answer to the sweep, no connection).
void MainWindowTest::triesEndAtTheBound_data() {
    QTest::addColumn<QString>("gone");
    QTest::addColumn<bool>("silentFirst");
    QTest::addColumn<QString>("message");
    QTest::newRow("no answer") << "sweep" << false << kConnectionLost;
    QTest::newRow("no connection") << "login" << false << kConnectionLost;
    QTest::newRow("silent link") << "login" << true
                                 << "warning: 接收器“Meeting Room”（192.0.2.11）不再应答，投屏已结束。";
}

void MainWindowTest::triesEndAtTheBound() {
    QFETCH(QString, gone);
    QFETCH(bool, silentFirst);
    QFETCH(QString, message);
    constexpr int kBoundMs = 1500;
    start();
    client_->window()->mirroring().setReconnectBound(kBoundMs);
    mirrorSelected();
    if (gone == "sweep")
        engine_->receivers.clear();
    else
        engine_->loginResult = -6;
    if (silentFirst) {
        StewardNotify* notify = client_->window();
        std::thread([notify] { notify->onLinkSilent(true); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(client_->window()->statusText().contains(QStringLiteral("没有应答")), 5000);
    }
    engine_->clearCalls();
    QElapsedTimer lost;
    lost.start();
    loseTheCall();
    QTRY_COMPARE_WITH_TIMEOUT(client_->messages(), QStringList{message}, 10000);
    const qint64 tookMs = lost.elapsed();
    qInfo("tries given up after %lld ms (bound %d ms)", tookMs, kBoundMs);
    QVERIFY2(tookMs >= kBoundMs, qPrintable(QString::number(tookMs)));
    QCOMPARE(mirrorState(), MirrorController::State::Idle);
    QVERIFY(!client_->window()->mirroring().reconnecting());
    QVERIFY(client_->window()->statusText().isEmpty());
    QVERIFY(!client_->mirrorButton()->isChecked());
    QCOMPARE(client_->mirrorButton()->work(), MainButton::Work::None);
    QVERIFY(!engine_->callsStartingWith("startServerDetecting").isEmpty());
    if (gone == "login")
        QVERIFY(!engine_->callsStartingWith("login").isEmpty());
    QCOMPARE(client_->selection(), QStringLiteral("Meeting Room"));
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
