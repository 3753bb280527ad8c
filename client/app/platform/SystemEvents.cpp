/*
 * Boils several desktop notifications down to two signals, displayChange() and lock(). The
 * constructor connects to Qt's screens, asks logind for the session of this process, and
 * subscribes to the screen savers. The logind part is finished later: its signals are subscribed
 * to only when the answer brings the session's object path, which needs a running event loop. The
 * sources are not merged, so one locking of the screen can emit lock() more than once, and
 * receivers must bear the repetition.
 */
#include "SystemEvents.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Screen savers announce themselves under either name, from either path. The
// bus name is the interface's: only its owner speaks for the screen saver.
struct ScreenSaver {
    const char* path;
    const char* interface;
};
const ScreenSaver kScreenSavers[] = {
    {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

}  // namespace

SystemEvents::SystemEvents(QObject* parent)
    : SystemEvents(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent) {}

SystemEvents::SystemEvents(const QDBusConnection& systemBus, const QDBusConnection& sessionBus, QObject* parent)
    : QObject(parent), systemBus_(systemBus), sessionBus_(sessionBus) {
    watchScreens();
    findLogindSession();
    watchScreenSaver();
}

void SystemEvents::watchScreens() {
    // Null without an application object or with a plain QCoreApplication: screen changes then go
    // unwatched, while the D-Bus sources still work.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    connect(app, &QGuiApplication::screenAdded, this, &SystemEvents::onScreenAdded);
    connect(app, &QGuiApplication::screenRemoved, this, &SystemEvents::displayChange);
    // Screens that exist already are not announced by screenAdded, so their geometry is connected
    // here; later ones get the same connection in onScreenAdded().
    for (QScreen* screen : QGuiApplication::screens())
        connect(screen, &QScreen::geometryChanged, this, &SystemEvents::displayChange);
}

void SystemEvents::onScreenAdded(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &SystemEvents::displayChange);
    emit displayChange();
}

void SystemEvents::findLogindSession() {
    if (!systemBus_.isConnected()) {
        qDebug() << "system events: no system bus, session lock from logind not watched";
        return;
    }
    // Asked without blocking: start-up must not wait for logind.
    QDBusMessage ask = QDBusMessage::createMethodCall(kLogindService, kLogindManagerPath, kLogindManager,
                                                      QStringLiteral("GetSessionByPID"));
    // D-Bus matches argument types exactly and GetSessionByPID takes an unsigned 32-bit number;
    // the signed pid_t would go out as a different type and the call would be refused.
    ask << static_cast<uint>(getpid());
    auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &SystemEvents::onSessionFound);
}

void SystemEvents::onSessionFound(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        qDebug() << "system events: no logind session:" << reply.error().message();
        return;
    }
    const QString path = reply.value().path();
    // Lock is logind's request that the session lock itself, while LockedHint, which arrives
    // through PropertiesChanged, is what the desktop reports about its lock screen. One can come
    // without the other, so both are followed.
    systemBus_.connect(kLogindService, path, kLogindSession, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    systemBus_.connect(kLogindService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                       SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void SystemEvents::onSessionLock() { emit lock(); }

void SystemEvents::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList& /*invalidated*/) {
    // The signal carries the properties of one interface, and changed need not contain LockedHint:
    // a missing key gives an invalid QVariant, whose toBool() is false. Unlocking, a LockedHint of
    // false, is passed over the same way.
    if (interface == kLogindSession && changed.value(QStringLiteral("LockedHint")).toBool())
        emit lock();
}

void SystemEvents::watchScreenSaver() {
    if (!sessionBus_.isConnected()) {
        qDebug() << "system events: no session bus, screen saver not watched";
        return;
    }
    for (const ScreenSaver& saver : kScreenSavers) {
        // With a service name, the bus and Qt pass on only the signals that
        // the name's current owner sends; any program may send one itself.
        sessionBus_.connect(QLatin1String(saver.interface), QLatin1String(saver.path), QLatin1String(saver.interface),
                            QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
    }
}

void SystemEvents::onScreenSaverActiveChanged(bool active) {
    if (active)
        emit lock();
}
