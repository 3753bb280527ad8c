// Session lock and display change as the desktop reports them: a stand-in
// logind and screen saver on private D-Bus daemons, screens on Xvfb.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include "SystemEvents.h"

namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/c7");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// The one logind method the client asks.
class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    int asked = 0;

public slots:
    QDBusObjectPath GetSessionByPID(uint /*pid*/) {
        ++asked;
        return QDBusObjectPath(kSessionPath);
    }
};

// Counts a probe signal on the client's own bus connection. Signals from one
// sender reach a connection in the order sent: once the probe is seen,
// whatever that sender sent before it has been handled.
class ProbeCatcher : public QObject {
    Q_OBJECT

public:
    int seen = 0;

public slots:
    void onProbe() { ++seen; }
};

const struct {
    const char* path;
    const char* interface;
} kScreenSavers[] = {
    {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

QDBusConnection connectAs(const char* variable, const QString& name) {
    return QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv(variable)), name);
}

}  // namespace

class SystemEventsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void logindSessionLockEmitsLock();
    void logindLockedHintEmitsLockOnlyWhenLocked();
    void screenSaverActivationEmitsLock();
    void screenSaverSignalsOfOtherProgramsAreIgnored();
    void worksWithoutLogind();
    void screenGeometryChangeEmitsDisplayChange();

private:
    // Waits until a signal sent now is seen, so that the subscriptions are in
    // place, and its late copies handled, then clears the spy.
    void waitForSubscriptions(QSignalSpy& lockSpy);
    // Waits until the client's connection to the bus has handled everything
    // that sender sent so far: a probe sent after it is seen there.
    void waitUntilHandled(QDBusConnection& sender, QDBusConnection clientBus);
    void sendLogindLock();
    void sendLockedHint(const QString& interface, bool locked);
    void sendScreenSaverActive(const QString& path, const QString& interface, bool active,
                               QDBusConnection* from = nullptr);

    QDBusConnection logind_{QString()};
    QDBusConnection saver_{QString()};
    QDBusConnection impostor_{QString()};
    FakeLogindManager manager_;
};

void SystemEventsTest::initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"), "run under with-dbus");
    logind_ = connectAs("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("fake-logind"));
    saver_ = connectAs("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("fake-screensaver"));
    impostor_ = connectAs("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("impostor"));
    QVERIFY(logind_.isConnected());
    QVERIFY(saver_.isConnected());
    QVERIFY(impostor_.isConnected());
    QVERIFY(saver_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    QVERIFY(saver_.registerService(QStringLiteral("org.gnome.ScreenSaver")));
}

void SystemEventsTest::waitForSubscriptions(QSignalSpy& lockSpy) {
    QTRY_VERIFY_WITH_TIMEOUT((sendLogindLock(), lockSpy.wait(200)), 10000);
    waitUntilHandled(logind_, QDBusConnection::systemBus());  // the late copies of the probes
    lockSpy.clear();
}

void SystemEventsTest::waitUntilHandled(QDBusConnection& sender, QDBusConnection clientBus) {
    ProbeCatcher catcher;
    const QString probePath = QStringLiteral("/probe");
    const QString probeInterface = QStringLiteral("test.Probe");
    QVERIFY(clientBus.connect(sender.baseService(), probePath, probeInterface, QStringLiteral("Seen"), &catcher,
                              SLOT(onProbe())));
    // Sent again until the catcher's own subscription is in place.
    QTRY_VERIFY_WITH_TIMEOUT(
        (sender.send(QDBusMessage::createSignal(probePath, probeInterface, QStringLiteral("Seen"))), catcher.seen > 0),
        10000);
    clientBus.disconnect(sender.baseService(), probePath, probeInterface, QStringLiteral("Seen"), &catcher,
                         SLOT(onProbe()));
}

void SystemEventsTest::sendLogindLock() {
    logind_.send(QDBusMessage::createSignal(kSessionPath, kSessionInterface, QStringLiteral("Lock")));
}

void SystemEventsTest::sendLockedHint(const QString& interface, bool locked) {
    QDBusMessage changed = QDBusMessage::createSignal(kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    changed << interface << QVariantMap{{QStringLiteral("LockedHint"), locked}} << QStringList();
    logind_.send(changed);
}

void SystemEventsTest::sendScreenSaverActive(const QString& path, const QString& interface, bool active,
                                             QDBusConnection* from) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"));
    message << active;
    (from ? *from : saver_).send(message);
}

void SystemEventsTest::logindSessionLockEmitsLock() {
    QVERIFY(logind_.registerService(QStringLiteral("org.freedesktop.login1")));
    QVERIFY(
        logind_.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager_, QDBusConnection::ExportAllSlots));
    SystemEvents events;
    QSignalSpy lockSpy(&events, &SystemEvents::lock);
    waitForSubscriptions(lockSpy);
    QCOMPARE(manager_.asked, 1);

    sendLogindLock();
    QVERIFY(lockSpy.wait(5000));
    waitUntilHandled(logind_, QDBusConnection::systemBus());
    QCOMPARE(lockSpy.count(), 1);
}

void SystemEventsTest::logindLockedHintEmitsLockOnlyWhenLocked() {
    SystemEvents events;
    QSignalSpy lockSpy(&events, &SystemEvents::lock);
    waitForSubscriptions(lockSpy);

    // Messages from one sender arrive in order: when the final Lock is seen,
    // the property changes before it have been handled.
    sendLockedHint(kSessionInterface, false);
    sendLockedHint(QStringLiteral("org.freedesktop.login1.User"), true);
    sendLogindLock();
    QVERIFY(lockSpy.wait(5000));
    QCOMPARE(lockSpy.count(), 1);

    lockSpy.clear();
    sendLockedHint(kSessionInterface, true);
    QVERIFY(lockSpy.wait(5000));
    QCOMPARE(lockSpy.count(), 1);
}

void SystemEventsTest::screenSaverActivationEmitsLock() {
    SystemEvents events;
    QSignalSpy lockSpy(&events, &SystemEvents::lock);
    waitForSubscriptions(lockSpy);

    for (const auto& saver : kScreenSavers) {
        lockSpy.clear();
        sendScreenSaverActive(QLatin1String(saver.path), QLatin1String(saver.interface), false);
        sendScreenSaverActive(QLatin1String(saver.path), QLatin1String(saver.interface), true);
        QVERIFY2(lockSpy.wait(5000), saver.interface);
        waitUntilHandled(saver_, QDBusConnection::sessionBus());
        QVERIFY2(lockSpy.count() == 1, saver.path);
    }
}

void SystemEventsTest::screenSaverSignalsOfOtherProgramsAreIgnored() {
    SystemEvents events;
    QSignalSpy lockSpy(&events, &SystemEvents::lock);
    waitForSubscriptions(lockSpy);

    // Any program on the session bus can send the screen saver's signal; it
    // must not stop mirroring.
    for (const auto& saver : kScreenSavers)
        sendScreenSaverActive(QLatin1String(saver.path), QLatin1String(saver.interface), true, &impostor_);
    waitUntilHandled(impostor_, QDBusConnection::sessionBus());
    QCOMPARE(lockSpy.count(), 0);

    // The screen saver itself still locks.
    sendScreenSaverActive(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"), true);
    QVERIFY(lockSpy.wait(5000));
}

void SystemEventsTest::worksWithoutLogind() {
    QVERIFY(logind_.unregisterService(QStringLiteral("org.freedesktop.login1")));
    SystemEvents events;
    QSignalSpy lockSpy(&events, &SystemEvents::lock);
    QTRY_VERIFY_WITH_TIMEOUT(
        (sendScreenSaverActive(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"), true),
         lockSpy.wait(200)),
        10000);
    lockSpy.clear();
    sendLogindLock();  // no session was found, so nobody listens for it
    sendScreenSaverActive(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"), true);
    QVERIFY(lockSpy.wait(5000));
    waitUntilHandled(logind_, QDBusConnection::systemBus());
    waitUntilHandled(saver_, QDBusConnection::sessionBus());
    QCOMPARE(lockSpy.count(), 1);
}

void SystemEventsTest::screenGeometryChangeEmitsDisplayChange() {
    SystemEvents events;
    QSignalSpy displaySpy(&events, &SystemEvents::displayChange);
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QVERIFY(screen->geometry().width() > 1280);

    QCOMPARE(QProcess::execute(QStringLiteral(CHANGE_DISPLAY_MODE), QStringList()), 0);
    QVERIFY(displaySpy.wait(10000));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1280, 720));
}

QTEST_MAIN(SystemEventsTest)
#include "SystemEventsTest.moc"
