// Lets a call end politely when the computer goes to sleep. While held, a
// delay lock from logind makes the system wait (up to logind's
// InhibitDelayMaxSec, 5 s by default) after announcing PrepareForSleep; the
// owner hangs up on sleeping() and then calls release(), which lets the
// sleep go on. Without it a closed lid leaves the receiver showing a frozen
// picture until its keep-alive gives up.
//
// Only logind itself (the owner of its bus name) is heard. GUI thread.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

class QDBusPendingCallWatcher;

class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    explicit SleepInhibitor(const QDBusConnection& systemBus, QObject* parent = nullptr);

    // Both idempotent; a release before logind has answered the hold closes
    // the lock once it comes.
    void hold();
    void release();
    bool held() const { return held_; }

signals:
    // The system is about to sleep: hang up now, then release().
    void sleeping();
    void resumed();

private slots:
    void onPrepareForSleep(bool start);

private:
    void onAnswer(QDBusPendingCallWatcher* watcher, unsigned hold);

    QDBusConnection bus_;
    bool held_ = false;
    unsigned holds_ = 0;
    // The lock lasts as long as this descriptor is open.
    QDBusUnixFileDescriptor lock_;
};
