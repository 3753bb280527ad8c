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
    QDBusObjectPath GetSessionByPID(uint /*pid*/)
    {
        ++asked;
        return QDBusObjectPath(kSessionPath);
    }
};

QDBusConnection connectAs(const char* variable, const QString& name)
{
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
    void worksWithoutLogind();
    void screenGeometryChangeEmitsDisplayChange();

private:
    // Waits until a signal sent now is seen, so that the subscriptions are in
    // place, then clears the spy.
    void waitForSubscriptions(QSignalSpy& lockSpy);
    void sendLogindLock();
    void sendLockedHint(const QString& interface, bool locked);
    void sendScreenSaverActive(const QString& path, const QString& interface, bool active);

    QDBusConnection logind_{QString()};
    QDBusConnection saver_{QString()};
    FakeLogindManager manager_;
};

void SystemEventsTest::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"), "run under with-dbus");
    logind_ = connectAs("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("fake-logind"));
    saver_ = connectAs("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("fake-screensaver"));
    QVERIFY(logind_.isConnected());
    QVERIFY(saver_.isConnected());
}

void SystemEventsTest::waitForSubscriptions(QSignalSpy& lockSpy)
{
    QTRY_VERIFY_WITH_TIMEOUT((sendLogindLock(), lockSpy.wait(200)), 10000);
    QTest::qWait(300);  // late copies of the probes
    lockSpy.clear();
}

void SystemEventsTest::sendLogindLock()
{
    logind_.send(QDBusMessage::createSignal(kSessionPath, kSessionInterface, QStringLiteral("Lock")));
}

void SystemEventsTest::sendLockedHint(const QString& interface, bool locked)
{
    QDBusMessage changed = QDBusMessage::createSignal(
        kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    changed << interface << QVariantMap{{QStringLiteral("LockedHint"), locked}} << QStringList();
    logind_.send(changed);
}

void SystemEventsTest::sendScreenSaverActive(const QString& path, const QString& interface, bool active)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"));
    message << active;
    saver_.send(message);
}

void SystemEventsTest::logindSessionLockEmitsLock()
{
    QVERIFY(logind_.registerService(QStringLiteral("org.freedesktop.login1")));
    QVERIFY(logind_.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager_,
                                   QDBusConnection::ExportAllSlots));
    SystemEvents events;
    QSignalSpy lockSpy(&events, &SystemEvents::lock);
    waitForSubscriptions(lockSpy);
    QCOMPARE(manager_.asked, 1);

    sendLogindLock();
    QVERIFY(lockSpy.wait(5000));
    QTest::qWait(200);
    QCOMPARE(lockSpy.count(), 1);
}

void SystemEventsTest::logindLockedHintEmitsLockOnlyWhenLocked()
{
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

void SystemEventsTest::screenSaverActivationEmitsLock()
{
    SystemEvents events;
    QSignalSpy lockSpy(&events, &SystemEvents::lock);
    waitForSubscriptions(lockSpy);

    const struct {
        const char* path;
        const char* interface;
    } savers[] = {
        {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
        {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
        {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    };
    for (const auto& saver : savers) {
        lockSpy.clear();
        sendScreenSaverActive(QLatin1String(saver.path), QLatin1String(saver.interface), false);
        sendScreenSaverActive(QLatin1String(saver.path), QLatin1String(saver.interface), true);
        QVERIFY2(lockSpy.wait(5000), saver.interface);
        QTest::qWait(100);
        QVERIFY2(lockSpy.count() == 1, saver.path);
    }
}

void SystemEventsTest::worksWithoutLogind()
{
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
    QTest::qWait(200);
    QCOMPARE(lockSpy.count(), 1);
}

void SystemEventsTest::screenGeometryChangeEmitsDisplayChange()
{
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
