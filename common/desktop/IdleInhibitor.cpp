/*
 * Asks the desktop over D-Bus, without blocking, to put off idle blanking, and keeps what is
 * needed to take that back. hold() sends the portal request; an error answer starts a second
 * request, to the screen saver. An answer carries the number of the hold it was asked for, and
 * only one for the current hold is stored, as a request handle or a cookie; a late one is undone
 * on arrival. release() undoes what is stored by then.
 */
#include "IdleInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
// The portal's flag for "the session going idle".
constexpr uint kInhibitIdle = 8;

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QString reason() { return QCoreApplication::translate("IdleInhibitor", "Mirroring the screen"); }

}  // namespace

IdleInhibitor::IdleInhibitor(const QDBusConnection& sessionBus, bool withXServer, QObject* parent)
    : QObject(parent), bus_(sessionBus), withXServer_(withXServer) {}

IdleInhibitor::~IdleInhibitor() { release(); }

void IdleInhibitor::hold() {
    if (held_)
        return;
    held_ = true;
    // Numbers this hold for the answers still to come. After hold (1), release and hold (2), the
    // answer to 1 finds held_ true again, and only 1 != 2 shows that it is out of date.
    ++holds_;
    if (withXServer_)
        xBlanking_.hold();
    if (bus_.isConnected())
        askPortal();
    else
        qDebug() << "idle inhibition: no session bus";
}

void IdleInhibitor::release() {
    if (!held_)
        return;
    held_ = false;
    xBlanking_.release();
    // An empty path means that no portal request is stored: none was granted, or its answer is
    // still on the way and onPortalAnswer will close it.
    if (!portalRequest_.path().isEmpty())
        closePortalRequest(portalRequest_);
    portalRequest_ = QDBusObjectPath();
    if (screenSaverHeld_)
        unInhibitScreenSaver(screenSaverCookie_);
    screenSaverHeld_ = false;
}

void IdleInhibitor::askPortal() {
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit, QStringLiteral("Inhibit"));
    inhibit << QString() << kInhibitIdle << QVariantMap{{QStringLiteral("reason"), reason()}};
    // A child of this object, so a watcher still waiting goes with it and its answer never reaches
    // a destroyed inhibitor.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(inhibit), this);
    const unsigned hold = holds_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, hold](QDBusPendingCallWatcher* answer) { onPortalAnswer(answer, hold); });
}

void IdleInhibitor::onPortalAnswer(QDBusPendingCallWatcher* watcher, unsigned hold) {
    watcher->deleteLater();
    // A reply of the wrong type counts as an error as well, so it also leads to the screen saver.
    QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        qDebug() << "idle inhibition: no portal Inhibit (" << reply.error().message() << "), asking the screen saver";
        if (current(hold))
            askScreenSaver(hold);
        return;
    }
    // Granted too late: with the handle not stored, no later release() could close this request,
    // so it is closed here.
    if (!current(hold)) {
        closePortalRequest(reply.value());
        return;
    }
    portalRequest_ = reply.value();
    qDebug() << "idle inhibition: held through the desktop portal";
}

void IdleInhibitor::askScreenSaver(unsigned hold) {
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                          QStringLiteral("Inhibit"));
    inhibit << QCoreApplication::applicationName() << reason();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(inhibit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, hold](QDBusPendingCallWatcher* answer) { onScreenSaverAnswer(answer, hold); });
}

void IdleInhibitor::onScreenSaverAnswer(QDBusPendingCallWatcher* watcher, unsigned hold) {
    watcher->deleteLater();
    QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        qDebug() << "idle inhibition: no screen saver Inhibit either (" << reply.error().message()
                 << "): the desktop may blank or lock while mirroring";
        return;
    }
    if (!current(hold)) {
        unInhibitScreenSaver(reply.value());
        return;
    }
    screenSaverCookie_ = reply.value();
    // A flag of its own marks the hold, since the cookie field's 0 is also its starting value and
    // proves nothing.
    screenSaverHeld_ = true;
    qDebug() << "idle inhibition: held through the screen saver";
}

void IdleInhibitor::closePortalRequest(const QDBusObjectPath& handle) {
    bus_.send(QDBusMessage::createMethodCall(kPortalService, handle.path(), kPortalRequest, QStringLiteral("Close")));
}

void IdleInhibitor::unInhibitScreenSaver(uint cookie) {
    QDBusMessage unInhibit = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                            QStringLiteral("UnInhibit"));
    unInhibit << cookie;
    bus_.send(unInhibit);
}
