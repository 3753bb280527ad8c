// The main window's sweeps, selection and mirroring flow against a recording
// engine, driven through its drawn buttons, the PIN dialog and the engine's
// callbacks.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSystemTrayIcon>
#include <QtTest>
#include <thread>

#include "FakeSteward.h"
#include "FullscreenButton.h"
#include "HostWidget.h"
#include "MainButton.h"
#include "MainWindow.h"
#include "MessagePresenter.h"
#include "QPinLineEdit.h"
#include "RoundedRectButton.h"

namespace {

class RecordingPresenter : public MessagePresenter {
public:
    void information(QWidget*, const QString&, const QString& text) override { shown << "information: " + text; }
    void warning(QWidget*, const QString&, const QString& text) override { shown << "warning: " + text; }
    QStringList shown;
};

// Everything the client writes to its debug output.
QStringList debugLines;
void recordDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines << text;
}

const char* const kPin = "4821";

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstReceiverOfVersion108IsSelected();
    void otherVersionsAreNotSelectedAutomatically();
    void mirrorButtonWithoutReceiverDoesNothing();
    void mirrorButtonLogsInAndStarts();
    void mirrorButtonStopsWhileMirroring();
    void receiverGoneAtConfirmationIsAFailure();
    void refusedLoginShowsFailure();
    void pinReceiverAsksForPinAndRemembersIt();
    void wrongPinIsReportedAndForgotten();
    void changedMaskDropsThePin();
    void callEnds_data();
    void callEnds();
    void receiverModifyUpdatesFullscreenButton();
    void fullscreenButtonTogglesOnTheReceiver();
    void lockStopsMirroring();
    void typedAddress_data();
    void typedAddress();
    void historySurvivesARestart();
    void closeWithoutTrayMinimises();
    void pinNeverReachesTheLog();

private:
    void start();
    void waitForSelection(const QString& name);
    void clickItem(QGraphicsItem* item);
    void clickMirror();
    void enterPin(const QString& digits);
    QPinLineEdit* pinDialog() const;
    template <typename T>
    T* item() const;
    // The receiver selector under the mirror button.
    RoundedRectButton* selector() const;

    QTemporaryDir dir_;
    QString startDir_;
    FakeSteward* engine_ = nullptr;
    QVector<_ServerInfo> receivers_;
    RecordingPresenter messages_;
    std::unique_ptr<HostWidget> host_;
    MainWindow* window_ = nullptr;
};

void MainWindowTest::initTestCase()
{
    startDir_ = QDir::currentPath();
    qInstallMessageHandler(recordDebug);
}

void MainWindowTest::init()
{
    // The window keeps its history in the current directory.
    QVERIFY(dir_.isValid());
    QDir::setCurrent(dir_.path());
    QFile::remove(QStringLiteral("server_list.dat"));
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room")};
    messages_.shown.clear();
    debugLines.clear();
}

void MainWindowTest::cleanup()
{
    host_.reset();
    window_ = nullptr;
    engine_ = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        delete qobject_cast<QPinLineEdit*>(widget);
    QDir::setCurrent(startDir_);
}

void MainWindowTest::start()
{
    host_ = std::make_unique<HostWidget>();
    window_ = new MainWindow(
        host_.get(),
        [this](StewardNotify* notify) {
            engine_ = new FakeSteward(notify);
            engine_->receivers = receivers_;
            return engine_;
        },
        &messages_);
    host_->setContent(window_);
    host_->show();
    QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
}

template <typename T>
T* MainWindowTest::item() const
{
    for (QGraphicsItem* candidate : window_->scene()->items()) {
        if (auto* found = dynamic_cast<T*>(candidate))
            return found;
    }
    return nullptr;
}

RoundedRectButton* MainWindowTest::selector() const
{
    for (QGraphicsItem* candidate : window_->scene()->items()) {
        auto* button = dynamic_cast<RoundedRectButton*>(candidate);
        if (button && button->size() == QSizeF(262, 39))
            return button;
    }
    return nullptr;
}

void MainWindowTest::waitForSelection(const QString& name)
{
    QTRY_COMPARE_WITH_TIMEOUT(selector()->text(), name, 5000);
}

void MainWindowTest::clickItem(QGraphicsItem* target)
{
    QVERIFY(target && target->isVisible());
    QTest::mouseClick(window_->viewport(), Qt::LeftButton, {},
                      window_->mapFromScene(target->sceneBoundingRect().center()));
}

void MainWindowTest::clickMirror()
{
    clickItem(item<MainButton>());
}

QPinLineEdit* MainWindowTest::pinDialog() const
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QPinLineEdit*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

void MainWindowTest::enterPin(const QString& digits)
{
    QTRY_VERIFY_WITH_TIMEOUT(pinDialog() != nullptr, 5000);
    QPinLineEdit* dialog = pinDialog();
    QList<QLineEdit*> boxes = dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(boxes.size(), 4);
    for (int i = 0; i < 4; ++i)
        QTest::keyClicks(boxes[i], digits.mid(i, 1));
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
}

void MainWindowTest::firstReceiverOfVersion108IsSelected()
{
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room"),
                  FakeSteward::receiver("192.0.2.12", "Hall")};
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    QCOMPARE(engine_->calls.mid(0, 1), QStringList{"setMirrorMode 2"});
    QVERIFY(engine_->calls.contains("startServerDetecting"));
}

void MainWindowTest::otherVersionsAreNotSelectedAutomatically()
{
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Old Box", 0x01000007)};
    start();
    QTest::qWait(300);
    QCOMPARE(selector()->text(), QStringLiteral("请选择主机"));
}

void MainWindowTest::mirrorButtonWithoutReceiverDoesNothing()
{
    receivers_.clear();
    start();
    engine_->calls.clear();
    clickMirror();
    QTest::qWait(700);
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    QVERIFY(!item<MainButton>()->isChecked());
    QVERIFY(messages_.shown.isEmpty());
}

void MainWindowTest::mirrorButtonLogsInAndStarts()
{
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    engine_->calls.clear();
    clickMirror();
    // A fresh sweep first, then the login after the confirmation delay.
    QCOMPARE(engine_->calls.value(0), QStringLiteral("startServerDetecting"));
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls.contains("startMirror"), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 "});
    QVERIFY(item<MainButton>()->isChecked());
    QVERIFY(item<FullscreenButton>()->isVisible());
    QVERIFY(!item<FullscreenButton>()->isChecked());
    QVERIFY(!selector()->isEnabled());
    QVERIFY(messages_.shown.isEmpty());
}

void MainWindowTest::mirrorButtonStopsWhileMirroring()
{
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(item<MainButton>()->isChecked(), 5000);
    engine_->calls.clear();
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls.contains("stopMirror"), 5000);
    QVERIFY(!item<MainButton>()->isChecked());
    QVERIFY(!item<FullscreenButton>()->isVisible());
    QVERIFY(selector()->isEnabled());
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    // The receiver stays selected for the next start.
    QCOMPARE(selector()->text(), QStringLiteral("Meeting Room"));
}

void MainWindowTest::receiverGoneAtConfirmationIsAFailure()
{
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room"),
                  FakeSteward::receiver("192.0.2.12", "Hall")};
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    // The chosen receiver stops answering; another one still does.
    engine_->receivers.removeFirst();
    clickMirror();
    QTRY_COMPARE_WITH_TIMEOUT(messages_.shown, QStringList{"information: 投屏失败，请检查主机状态。"}, 5000);
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
    QCOMPARE(selector()->text(), QStringLiteral("请选择主机"));
}

void MainWindowTest::refusedLoginShowsFailure()
{
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    engine_->loginResult = -6;
    clickMirror();
    QTRY_COMPARE_WITH_TIMEOUT(messages_.shown, QStringList{"information: 投屏失败，请检查主机状态。"}, 5000);
    QVERIFY(!engine_->calls.contains("startMirror"));
    QVERIFY(!item<MainButton>()->isChecked());
    // The failure reset lets the next sweep pick the receiver again.
    waitForSelection(QStringLiteral("请选择主机"));
}

void MainWindowTest::pinReceiverAsksForPinAndRemembersIt()
{
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room", 0x01000008, kServerMaskPinRequired)};
    start();
    engine_->acceptedPin = QString::fromLatin1(kPin);
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    enterPin(QString::fromLatin1(kPin));
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls.contains("startMirror"), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 4821"});
    QVERIFY(item<MainButton>()->isChecked());

    // Stopping and starting again reuses the PIN without asking.
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(!item<MainButton>()->isChecked(), 5000);
    engine_->calls.clear();
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls.contains("startMirror"), 5000);
    QCOMPARE(engine_->callsStartingWith("login"), QStringList{"login 192.0.2.11 8191 4821"});
    QVERIFY(!pinDialog());
}

void MainWindowTest::wrongPinIsReportedAndForgotten()
{
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room", 0x01000008, kServerMaskPinRequired)};
    start();
    engine_->acceptedPin = QString::fromLatin1(kPin);
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    enterPin(QStringLiteral("1111"));
    QTRY_COMPARE_WITH_TIMEOUT(messages_.shown, QStringList{"information: 投屏码错误"}, 5000);
    QVERIFY(!engine_->calls.contains("startMirror"));
    QCOMPARE(selector()->text(), QStringLiteral("请选择主机"));
    QVERIFY(!item<MainButton>()->isChecked());

    // Picked again by the next sweep, the receiver asks for the PIN anew.
    window_->serverTimeout();
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    enterPin(QString::fromLatin1(kPin));
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls.contains("startMirror"), 5000);
}

void MainWindowTest::changedMaskDropsThePin()
{
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room", 0x01000008, kServerMaskPinRequired)};
    start();
    engine_->acceptedPin = QString::fromLatin1(kPin);
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    enterPin(QString::fromLatin1(kPin));
    QTRY_VERIFY_WITH_TIMEOUT(item<MainButton>()->isChecked(), 5000);
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(!item<MainButton>()->isChecked(), 5000);

    // The receiver now reports another capability mask: the PIN is asked again.
    engine_->receivers[0].mask = kServerMaskPinRequired | 4u;
    engine_->calls.clear();
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(pinDialog() != nullptr, 5000);
    QVERIFY(engine_->callsStartingWith("login").isEmpty());
}

void MainWindowTest::callEnds_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("message");
    QTest::newRow("no free place") << -15 << "warning: 屏幕已满，请稍后再试";
    QTest::newRow("hung up") << 2 << "warning: 与Tavi连接中断";
    QTest::newRow("connection closed") << -6 << "warning: 与Tavi连接中断";
}

void MainWindowTest::callEnds()
{
    QFETCH(int, reason);
    QFETCH(QString, message);
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(item<MainButton>()->isChecked(), 5000);
    engine_->calls.clear();

    // From an engine thread, as the engine reports it.
    const Reason ended = reason;
    std::thread([&] { static_cast<StewardNotify*>(window_)->onCallEnd(ended); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(messages_.shown, QStringList{message}, 5000);
    QVERIFY(engine_->calls.contains("stopMirror"));
    QVERIFY(!item<MainButton>()->isChecked());
    QCOMPARE(selector()->text(), QStringLiteral("请选择主机"));
}

void MainWindowTest::receiverModifyUpdatesFullscreenButton()
{
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(item<MainButton>()->isChecked(), 5000);
    engine_->calls.clear();
    std::thread([&] { static_cast<StewardNotify*>(window_)->onCallUpdate(true); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(item<FullscreenButton>()->isChecked(), 5000);
    std::thread([&] { static_cast<StewardNotify*>(window_)->onCallUpdate(false); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(!item<FullscreenButton>()->isChecked(), 5000);
    QVERIFY(engine_->calls.isEmpty());  // nothing is sent back
}

void MainWindowTest::fullscreenButtonTogglesOnTheReceiver()
{
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(item<MainButton>()->isChecked(), 5000);
    engine_->calls.clear();
    clickItem(item<FullscreenButton>());
    QCOMPARE(engine_->calls, QStringList{"requestFullscreen"});
    QVERIFY(item<FullscreenButton>()->isChecked());
    clickItem(item<FullscreenButton>());
    QCOMPARE(engine_->calls, (QStringList{"requestFullscreen", "exitFullscreen"}));
    QVERIFY(!item<FullscreenButton>()->isChecked());
}

void MainWindowTest::lockStopsMirroring()
{
    start();
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(item<MainButton>()->isChecked(), 5000);
    engine_->calls.clear();
    window_->stop();
    QCOMPARE(engine_->calls, QStringList{"stopMirror"});
    QVERIFY(!item<MainButton>()->isChecked());
    QVERIFY(messages_.shown.isEmpty());
}

void MainWindowTest::typedAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("probe");
    QTest::newRow("address") << "192.0.2.31" << "detectServer 192.0.2.31";
    QTest::newRow("address and port") << "192.0.2.31:9000" << "detectServer 192.0.2.31";
    QTest::newRow("name") << "receiver.example" << "";
    QTest::newRow("too long") << "192.0.2.3111111111" << "";
    QTest::newRow("out of range") << "192.0.2.256" << "";
    QTest::newRow("ipv6") << "[2001:db8::1]" << "";
    QTest::newRow("empty") << "" << "";
}

void MainWindowTest::typedAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, probe);
    start();
    engine_->calls.clear();
    window_->addServerSlot(QUrl(QStringLiteral("//") + typed, QUrl::TolerantMode));
    if (probe.isEmpty()) {
        QVERIFY(engine_->callsStartingWith("detectServer").isEmpty());
        QCOMPARE(messages_.shown, QStringList{"information: 请输入正确的IPv4地址，例如 192.168.1.20"});
    } else {
        QCOMPARE(engine_->callsStartingWith("detectServer"), QStringList{probe});
        QVERIFY(messages_.shown.isEmpty());
    }
}

void MainWindowTest::historySurvivesARestart()
{
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room", 0x01000007),
                  FakeSteward::receiver("192.0.2.12", "Hall", 0x01000007)};
    start();
    QTest::qWait(200);  // the answers of the first sweep
    window_->requestServerPanel();
    window_->selectServer(1);
    QCOMPARE(selector()->text(), QStringLiteral("Hall"));
    host_.reset();
    QVERIFY(QFile::exists(QStringLiteral("server_list.dat")));

    // The next run probes the remembered receiver directly.
    receivers_.clear();
    start();
    QVERIFY(engine_->calls.contains("detectServer 192.0.2.12"));
}

void MainWindowTest::closeWithoutTrayMinimises()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this desktop has a system tray");
    start();
    QMetaObject::invokeMethod(window_, "closeSlot");
    QTRY_VERIFY_WITH_TIMEOUT(host_->isMinimized(), 5000);
    QVERIFY(host_->isVisible());
}

void MainWindowTest::pinNeverReachesTheLog()
{
    receivers_ = {FakeSteward::receiver("192.0.2.11", "Meeting Room", 0x01000008, kServerMaskPinRequired)};
    start();
    engine_->acceptedPin = QString::fromLatin1(kPin);
    waitForSelection(QStringLiteral("Meeting Room"));
    clickMirror();
    enterPin(QString::fromLatin1(kPin));
    QTRY_VERIFY_WITH_TIMEOUT(item<MainButton>()->isChecked(), 5000);
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(!item<MainButton>()->isChecked(), 5000);
    clickMirror();
    QTRY_VERIFY_WITH_TIMEOUT(item<MainButton>()->isChecked(), 5000);
    QVERIFY(!debugLines.isEmpty());
    for (const QString& line : debugLines)
        QVERIFY2(!line.contains(QLatin1String(kPin)), qPrintable(line));
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
