// tavi-receiver put together in-process on a virtual display, with senders
// speaking the protocol from a thread of their own: the window full screen
// without frame or pointer, the idle guide with the addresses to add it by
// hand, and the casting PIN it shows being the one a login needs, renewed
// when the session ends so that the previous one stops working, and after
// five wrong ones from any addresses.
#include "EventLog.h"
#include "HostAddresses.h"
#include "PresentationWindow.h"
#include "ReceiverProgram.h"
#include "ScreenWall.h"
#include "SignallingClient.h"

#include <QDir>
#include <QProcess>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr int kWaitMs = 20000;

// Runs a blocking sender in a thread while this thread's event loop serves
// it, and returns what it returned.
template <typename Result>
Result whileServing(const std::function<Result()>& sender) {
    Result result{};
    QEventLoop loop;
    std::thread thread([&] {
        result = sender();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    thread.join();
    return result;
}

// The login's result, or a value no receiver sends when none came.
int loginResult(SignallingClient& client, const QString& pin) {
    return whileServing<int>([&] {
        const auto response = client.login(pin.toStdString());
        return response ? response->result : -999;
    });
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void presentsFullScreenWithoutFrameOrPointer();
    void idleGuideShowsTheAddressesToAddItByHand();
    void theShownPinIsTheOneTheLoginNeeds();
    void aRandomPinIsRenewedAfterFiveWrongOnes();
    void fixedAndNoPinPoliciesKeepTheirPin();

private:
    void start(ReceiverSettings::PinPolicy policy, const QString& pin = {});
    QImage grabWindow() const;

    std::unique_ptr<EventLog> events_;
    std::unique_ptr<ReceiverProgram> program_;
    ReceiverSettings settings_;
};

void ProgramTest::init() {
    QVERIFY2(qEnvironmentVariable("TAVI_IN_NETNS") == QLatin1String("1"), "run under netns-run");
    settings_ = ReceiverSettings();
    settings_.name = QStringLiteral("Room 3");
    events_ = std::make_unique<EventLog>(stderr, EventLog::Style::Plain);
}

void ProgramTest::cleanup() {
    program_.reset();
    events_.reset();
}

void ProgramTest::start(ReceiverSettings::PinPolicy policy, const QString& pin) {
    settings_.pinPolicy = policy;
    settings_.pin = pin;
    program_ = std::make_unique<ReceiverProgram>(settings_, *events_);
    QString error;
    QVERIFY2(program_->start(&error), qPrintable(error));
    QVERIFY(QTest::qWaitForWindowExposed(&program_->wall()));
}

QImage ProgramTest::grabWindow() const {
    return program_->window().screen()->grabWindow(program_->wall().winId()).toImage();
}

void ProgramTest::presentsFullScreenWithoutFrameOrPointer() {
    start(ReceiverSettings::PinPolicy::Random);
    ScreenWall& wall = program_->wall();
    QVERIFY(wall.isFullScreen());
    QVERIFY(wall.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(wall.cursor().shape(), Qt::BlankCursor);
    QCOMPARE(program_->window().screen(), QGuiApplication::primaryScreen());
    QTRY_COMPARE_WITH_TIMEOUT(wall.geometry(), QGuiApplication::primaryScreen()->geometry(), kWaitMs);
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    QVERIFY(grabWindow().save(QStringLiteral(SCREENSHOT_DIR "/receiver_idle.png")));
}

void ProgramTest::idleGuideShowsTheAddressesToAddItByHand() {
    start(ReceiverSettings::PinPolicy::Random);
    const QString clientIp = qEnvironmentVariable("TAVI_CLIENT_IP");
    QVERIFY(!clientIp.isEmpty());
    QVERIFY2(HostAddresses::current().contains(clientIp), qPrintable(HostAddresses::current().join(' ')));
    QVERIFY(!HostAddresses::current().contains(QStringLiteral("127.0.0.1")));
    QCOMPARE(program_->wall().addresses(), HostAddresses::current());

    // An address that comes while it runs is shown, and goes again with it.
    const QString added = QStringLiteral("203.0.113.7");
    const auto ip = [](const QStringList& arguments) { return QProcess::execute(QStringLiteral("ip"), arguments); };
    QCOMPARE(ip({"link", "add", "tavi-extra", "type", "veth", "peer", "name", "tavi-peer"}), 0);
    QCOMPARE(ip({"addr", "add", added + "/24", "dev", "tavi-extra"}), 0);
    QCOMPARE(ip({"link", "set", "tavi-extra", "up"}), 0);
    QCOMPARE(ip({"link", "set", "tavi-peer", "up"}), 0);  // with a carrier, the link counts as up
    QTRY_VERIFY_WITH_TIMEOUT(program_->wall().addresses().contains(added), kWaitMs);
    QCOMPARE(ip({"link", "del", "tavi-extra"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!program_->wall().addresses().contains(added), kWaitMs);
}

void ProgramTest::theShownPinIsTheOneTheLoginNeeds() {
    start(ReceiverSettings::PinPolicy::Random);
    const QString first = program_->wall().pin();
    QCOMPARE(first.size(), 4);
    QCOMPARE(program_->receiver().pin(), first);
    const QString wrong = first == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");

    auto sender = std::make_unique<SignallingClient>();
    QVERIFY(sender->connectTo("127.0.0.1", settings_.advertisedPort));
    QVERIFY(loginResult(*sender, wrong) != 0);
    QCOMPARE(loginResult(*sender, first), 0);
    const auto setup = whileServing<std::optional<cm::SetupCallRsp>>([&] {
        const auto login = sender->login(first.toStdString());
        return login ? sender->setup({login->loginId, 1}, "PC-1") : std::nullopt;
    });
    QVERIFY(setup && setup->result == 0);
    QCOMPARE(program_->receiver().places().calls().size(), 1);
    QCOMPARE(program_->wall().pin(), first);  // a session keeps its PIN

    // The last sender leaves: a new session, a new PIN.
    sender.reset();
    QTRY_VERIFY_WITH_TIMEOUT(program_->wall().pin() != first, kWaitMs);
    const QString second = program_->wall().pin();
    QCOMPARE(program_->receiver().pin(), second);

    SignallingClient next;
    QVERIFY(next.connectTo("127.0.0.1", settings_.advertisedPort));
    QVERIFY2(loginResult(next, first) != 0, "the previous session's PIN still works");
    QCOMPARE(loginResult(next, second), 0);
}

// A guesser that moves between addresses, each below its lock: the fifth
// wrong PIN of them all changes the PIN, on the screen as for the logins.
void ProgramTest::aRandomPinIsRenewedAfterFiveWrongOnes() {
    start(ReceiverSettings::PinPolicy::Random);
    const QString first = program_->wall().pin();
    const QString wrong = first == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
    SignallingClient loopback;
    SignallingClient bridge;
    QVERIFY(loopback.connectTo("127.0.0.1", settings_.advertisedPort));
    QVERIFY(bridge.connectTo(qPrintable(qEnvironmentVariable("TAVI_CLIENT_IP")), settings_.advertisedPort));
    for (SignallingClient* guesser : {&loopback, &bridge, &loopback, &bridge})
        QVERIFY(loginResult(*guesser, wrong) != 0);
    QCOMPARE(program_->wall().pin(), first);
    QVERIFY(loginResult(loopback, wrong) != 0);
    QTRY_VERIFY_WITH_TIMEOUT(program_->wall().pin() != first, kWaitMs);
    const QString renewed = program_->wall().pin();
    QCOMPARE(program_->receiver().pin(), renewed);
    QVERIFY2(loginResult(bridge, first) != 0, "the PIN guessed at still works");
    QCOMPARE(loginResult(loopback, renewed), 0);  // three wrong ones: not locked
}

void ProgramTest::fixedAndNoPinPoliciesKeepTheirPin() {
    const struct {
        ReceiverSettings::PinPolicy policy;
        QString pin;
    } cases[] = {{ReceiverSettings::PinPolicy::Fixed, QStringLiteral("0420")},
                 {ReceiverSettings::PinPolicy::None, QString()}};
    for (const auto& c : cases) {
        start(c.policy, c.pin);
        QCOMPARE(program_->wall().pin(), c.pin);
        SignallingClient sender;
        QVERIFY(sender.connectTo("127.0.0.1", settings_.advertisedPort));
        QCOMPARE(loginResult(sender, c.pin), 0);
        QCOMPARE(loginResult(sender, QStringLiteral("9999")) == 0, c.pin.isEmpty());
        program_.reset();
    }
}

QTEST_MAIN(ProgramTest)
#include "ProgramTest.moc"
