// A mirror kept through a presentation: the real mirroring flow on a
// stand-in engine, with a stand-in screen saver and logind on private D-Bus
// daemons. The idle inhibition comes and goes with the call, however it
// ends; a sleep hangs up before the sleep lock goes, and the window hears
// after the resume that the sleep ended the mirror.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QtTest>

#include "FakeLogind.h"
#include "FakeScreenSaver.h"
#include "FakeSteward.h"
#include "IdleInhibitor.h"
#include "MirrorController.h"
#include "MirrorKeeper.h"
#include "SleepInhibitor.h"

namespace {

const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

QDBusConnection connectAs(const char* variable, const QString& name) {
    return QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv(variable)), name);
}

}  // namespace

class MirrorKeeperTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void idleIsInhibitedOnlyWhileMirroring_data();
    void idleIsInhibitedOnlyWhileMirroring();
    void sleepHangsUpBeforeTheLockGoes();

private:
    void mirror();
    void prepareForSleep(bool start);

    // QDBusConnection has no default constructor, so both start as placeholders until
    // initTestCase() assigns the real ones.
    QDBusConnection desktop_{QString()};
    QDBusConnection logind_{QString()};
    FakeScreenSaver saver_;
    FakeLogind manager_;
    std::unique_ptr<FakeSteward> engine_;
    std::unique_ptr<MirrorController> mirroring_;
    std::unique_ptr<IdleInhibitor> idle_;
    std::unique_ptr<SleepInhibitor> sleep_;
    std::unique_ptr<MirrorKeeper> keeper_;
};

void MirrorKeeperTest::initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"), "run under with-dbus");
    desktop_ = connectAs("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("fake-desktop"));
    logind_ = connectAs("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("fake-logind"));
    QVERIFY(desktop_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    // Only the slots are exported, as the methods callers can reach; the sleep signal is sent by
    // hand in prepareForSleep().
    QVERIFY(desktop_.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver_,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(logind_.registerService(QStringLiteral("org.freedesktop.login1")));
    QVERIFY(logind_.registerObject(kLogindPath, &manager_, QDBusConnection::ExportAllSlots));
}

void MirrorKeeperTest::init() {
    engine_ = std::make_unique<FakeSteward>(nullptr);
    mirroring_ = std::make_unique<MirrorController>(engine_.get());
    idle_ = std::make_unique<IdleInhibitor>(QDBusConnection::sessionBus(), false);
    sleep_ = std::make_unique<SleepInhibitor>(QDBusConnection::systemBus());
    // The keeper is given references to the other three, so it is made last.
    keeper_ = std::make_unique<MirrorKeeper>(*mirroring_, *idle_, *sleep_);
}

// Takes things down users first: the keeper before what it refers to, and the engine after the
// controller that was given its bare pointer.
void MirrorKeeperTest::cleanup() {
    keeper_.reset();
    mirroring_.reset();
    sleep_.reset();
    idle_.reset();
    engine_.reset();
}

void MirrorKeeperTest::mirror() {
    const ServerList::ServerInfo receiver =
        ServerList::ServerInfo::fromRecord(FakeSteward::receiver("192.0.2.11", "Hall"));
    mirroring_->click(receiver);
    // The test gives the receiver's answer itself, with the same record it clicked; no real
    // receiver is involved.
    mirroring_->receiverAnswered(receiver);
    QTRY_COMPARE_WITH_TIMEOUT(mirroring_->state(), MirrorController::State::Mirroring, 10000);
}

void MirrorKeeperTest::prepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(kLogindPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    // Sent from the connection that owns the login1 name, so a listener that filters by sender
    // accepts it. True announces the sleep, false the resume.
    logind_.send(signal);
}

void MirrorKeeperTest::idleIsInhibitedOnlyWhileMirroring_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("the user stops") << "stop";
    QTest::newRow("the receiver hangs up") << "hang-up";
    QTest::newRow("the link is lost") << "link";
}

void MirrorKeeperTest::idleIsInhibitedOnlyWhileMirroring() {
    QFETCH(QString, end);
    QCOMPARE(saver_.active.size(), 0);
    mirror();
    // The request travels over D-Bus, so the count is waited for, not compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(saver_.active.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(manager_.lockOpen(), 10000);

    if (end == QLatin1String("stop")) {
        mirroring_->stop();
    } else if (end == QLatin1String("hang-up")) {
        // This code is expected to lead to Idle, while -6 below is expected to start new tries
        // first.
        mirroring_->callEnded(2);
    } else {
        // Held while the call is tried again (in vain: the receiver does not
        // answer), let go when the tries end.
        mirroring_->setReconnectBound(3000);
        mirroring_->callEnded(-6);
        QTRY_COMPARE_WITH_TIMEOUT(mirroring_->state(), MirrorController::State::Confirming, 10000);
        QVERIFY(mirroring_->reconnecting());
        QCOMPARE(saver_.active.size(), 1);
        QVERIFY(manager_.lockOpen());
    }
    // All three ways of ending meet here, and both the screen saver's entry and the sleep lock
    // have to go.
    QTRY_COMPARE_WITH_TIMEOUT(mirroring_->state(), MirrorController::State::Idle, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(saver_.active.size(), 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!manager_.lockOpen(), 10000);
}

void MirrorKeeperTest::sleepHangsUpBeforeTheLockGoes() {
    QSignalSpy ended(keeper_.get(), &MirrorKeeper::endedBySleep);
    mirror();
    QTRY_VERIFY_WITH_TIMEOUT(manager_.lockOpen(), 10000);
    // Holding the hang-up keeps it unfinished until release(). Otherwise it could be over before
    // the lock is looked at, and the test would not show the order.
    engine_->hold(QStringLiteral("stopMirror"));

    prepareForSleep(true);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("stopMirror")), 10000);
    // The hang-up is still under way: the system waits for it.
    QVERIFY(manager_.lockOpen());
    engine_->release(QStringLiteral("stopMirror"));
    QTRY_VERIFY_WITH_TIMEOUT(!manager_.lockOpen(), 10000);
    // Compared without waiting: the mirror must already be over when the lock goes.
    QCOMPARE(mirroring_->state(), MirrorController::State::Idle);

    QCOMPARE(ended.count(), 0);
    // This only sends the message. Its delivery needs the event loop, which wait() runs, so the
    // spy is listening before endedBySleep can come.
    prepareForSleep(false);
    QVERIFY(ended.wait(10000));
}

QTEST_GUILESS_MAIN(MirrorKeeperTest)
#include "MirrorKeeperTest.moc"
