/*
 * Talks to logind over the system bus without blocking. hold() asks for a delay lock, onAnswer()
 * stores the descriptor that comes back, and release() lets it go. PrepareForSleep is passed on as
 * sleeping() or resumed(), whether or not a lock is held at that moment.
 */
#include "SleepInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

SleepInhibitor::SleepInhibitor(const QDBusConnection& systemBus, QObject* parent) : QObject(parent), bus_(systemBus) {
    if (!bus_.isConnected()) {
        qDebug() << "sleep inhibition: no system bus, a sleep will cut the mirror short";
        return;
    }
    bus_.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                 SLOT(onPrepareForSleep(bool)));
}

void SleepInhibitor::hold() {
    if (held_ || !bus_.isConnected())
        return;
    // Set before the answer arrives, so that a second hold() sends no second request. It stays set
    // when logind refuses: another try takes a release() first.
    held_ = true;
    // Ties the answer to its request. After hold(), release(), hold() two answers are due: the
    // first carries 1 while holds_ is 2, so its lock is dropped and the second one, carrying 2, is
    // kept.
    const unsigned hold = ++holds_;
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QCoreApplication::applicationName()
            << QCoreApplication::translate("SleepInhibitor", "Ending the mirror before the computer sleeps")
            << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(inhibit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, hold](QDBusPendingCallWatcher* answer) { onAnswer(answer, hold); });
}

void SleepInhibitor::release() {
    held_ = false;
    lock_ = QDBusUnixFileDescriptor();
}

void SleepInhibitor::onAnswer(QDBusPendingCallWatcher* watcher, unsigned hold) {
    watcher->deleteLater();
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError()) {
        qDebug() << "sleep inhibition: logind refused the delay lock:" << reply.error().message();
        return;
    }
    // A lock that comes after its release is closed here, with the reply.
    if (held_ && hold == holds_)
        lock_ = reply.value();
}

void SleepInhibitor::onPrepareForSleep(bool start) {
    if (start)
        emit sleeping();
    else
        emit resumed();
}
