// Keeps the desktop from blanking or locking itself for idleness while held:
// while the client's call streams, or while a receiver shows its screen to a
// room; a presentation runs for an hour with nobody at the keyboard.
// Asks the desktop portal's Inhibit (flag idle) where a portal offers it,
// else the freedesktop screen saver's Inhibit; on X11 it also holds back the
// X server's own blanking. Only idleness is inhibited: a lock that the user
// asks for still locks, and still stops the mirror.
//
// Both D-Bus services drop an inhibition when its caller leaves the bus, so
// a crash leaves nothing held. GUI thread.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

#include "XBlankingSuspend.h"

class QDBusPendingCallWatcher;

class IdleInhibitor : public QObject {
    Q_OBJECT

public:
    // withXServer: also suspend the X server's screen saver and DPMS.
    IdleInhibitor(const QDBusConnection& sessionBus, bool withXServer, QObject* parent = nullptr);
    ~IdleInhibitor() override;

    // Both idempotent; a release before the desktop has answered the hold
    // still withdraws it once the answer comes.
    void hold();
    void release();
    bool held() const { return held_; }

private:
    void askPortal();
    void onPortalAnswer(QDBusPendingCallWatcher* watcher, unsigned hold);
    void askScreenSaver(unsigned hold);
    void onScreenSaverAnswer(QDBusPendingCallWatcher* watcher, unsigned hold);
    void closePortalRequest(const QDBusObjectPath& handle);
    void unInhibitScreenSaver(uint cookie);
    bool current(unsigned hold) const { return held_ && hold == holds_; }

    QDBusConnection bus_;
    bool withXServer_;
    bool held_ = false;
    // Counts the holds, so that an answer to an earlier one is withdrawn.
    unsigned holds_ = 0;
    QDBusObjectPath portalRequest_;
    uint screenSaverCookie_ = 0;
    bool screenSaverHeld_ = false;
    XBlankingSuspend xBlanking_;
};
