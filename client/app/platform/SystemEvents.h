// The desktop events the client reacts to: the screen layout changed, or the
// user's session was locked. Screen changes come from Qt; the lock comes from
// D-Bus, from logind on the system bus and from the screen saver on the
// session bus (both buses follow DBUS_SYSTEM_BUS_ADDRESS and
// DBUS_SESSION_BUS_ADDRESS), and only from the owners of their bus names.
//
// The screen saver turning active counts as a lock: on the desktops that
// announce it (GNOME's shield, KDE's locker) that is the lock screen coming
// up. A display that only blanks or powers down (DPMS, the X server's own
// blanker) announces nothing, and mirroring goes on.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

class QDBusPendingCallWatcher;
class QScreen;

class SystemEvents : public QObject {
    Q_OBJECT

public:
    explicit SystemEvents(QObject* parent = nullptr);
    SystemEvents(const QDBusConnection& systemBus, const QDBusConnection& sessionBus, QObject* parent = nullptr);

signals:
    void displayChange();
    void lock();

private slots:
    void onScreenAdded(QScreen* screen);
    void onSessionFound(QDBusPendingCallWatcher* watcher);
    void onSessionLock();
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onScreenSaverActiveChanged(bool active);

private:
    void watchScreens();
    void findLogindSession();
    void watchScreenSaver();

    QDBusConnection systemBus_;
    QDBusConnection sessionBus_;
};
