// Idle and sleep inhibition as the desktop sees it: a stand-in portal,
// screen saver and logind on private D-Bus daemons, and the X server's own
// screen saver on Xvfb.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QtTest>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <memory>

#include "FakeLogind.h"
#include "FakeScreenSaver.h"
#include "IdleInhibitor.h"
#include "SleepInhibitor.h"

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

// Each name opens a connection of its own, so the bus sees separate peers although they all live
// in one process.
QDBusConnection connectAs(const char* variable, const QString& name) {
    return QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv(variable)), name);
}

// A request handle of the portal's: closing it withdraws the inhibition.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    explicit FakeRequest(int* active) : active_(active) { ++*active_; }

public slots:
    void Close() {
        --*active_;
        // Close runs as a call on this very object, so deletion waits for the event loop; QtDBus
        // then drops the object's path as well.
        deleteLater();
    }

private:
    int* active_;
};

// Counts requests received (asked) apart from inhibitions in force (active), so a test can look at
// the time between the two.
class FakePortalInhibit : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    explicit FakePortalInhibit(QDBusConnection bus) : bus_(bus) {}

    int asked = 0;
    int active = 0;
    uint flags = 0;
    bool holdAnswers = false;
    QDBusMessage heldCall;

    // Takes the call as an argument so that it can be answered at once or later from heldCall. The
    // path ends in the count of requests, the first being /request/1, so handles do not collide.
    void answer(const QDBusMessage& call) {
        const QString path = kPortalPath + QStringLiteral("/request/%1").arg(asked);
        bus_.registerObject(path, new FakeRequest(&active), QDBusConnection::ExportAllSlots);
        bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    }

public slots:
    // QtDBus fills the trailing message parameter itself; callers see only the three arguments
    // before it.
    QDBusObjectPath Inhibit(const QString& /*window*/, uint inhibitFlags, const QVariantMap& /*options*/,
                            const QDBusMessage& call) {
        ++asked;
        flags = inhibitFlags;
        call.setDelayedReply(true);
        if (holdAnswers)
            heldCall = call;
        else
            answer(call);
        // Not sent: the delayed reply set above leaves the answer to answer().
        return {};
    }

private:
    QDBusConnection bus_;
};

// The X server's own screen saver, read through the test's own connection.
class XSaver {
public:
    XSaver() : connection_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    // The saver's settings belong to the server and outlive this connection, so -1 puts back its
    // defaults. The flush sends the buffered requests before the connection closes.
    ~XSaver() {
        xcb_set_screen_saver(connection_, -1, -1, XCB_BLANKING_DEFAULT, XCB_EXPOSURES_DEFAULT);
        xcb_force_screen_saver(connection_, XCB_SCREEN_SAVER_RESET);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }
    bool usable() const { return !xcb_connection_has_error(connection_); }

    void blankAfterOneSecond() {
        xcb_set_screen_saver(connection_, 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
        // The reset counts as user input, so the one second starts now and not at some earlier
        // moment.
        xcb_force_screen_saver(connection_, XCB_SCREEN_SAVER_RESET);
        xcb_flush(connection_);
    }

    struct Info {
        bool on;
        uint32_t idleMs;
    };
    Info query() {
        auto* reply = xcb_screensaver_query_info_reply(connection_,
                                                       xcb_screensaver_query_info(connection_, screen_->root), nullptr);
        // Without a reply this reads as not blanked and 0 ms idle, which makes a polling test go
        // on waiting.
        Info info{reply && reply->state == XCB_SCREENSAVER_STATE_ON, reply ? reply->ms_since_user_input : 0};
        free(reply);
        return info;
    }

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
};

}  // namespace

// The fakes share this thread with the inhibitors under test, so they answer only while a wait
// runs the event loop. A case that takes a bus name gives it back at its end, because the next
// case depends on which services exist.
class InhibitorsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void portalInhibitionComesAndGoes();
    void releaseBeforeThePortalAnswersWithdrawsTheInhibition();
    void screenSaverInhibitsWhereNoPortalRuns();
    void xServerSaverIsSuspendedOnlyWhileHeld();
    void sleepLockIsHeldUntilReleased();
    void prepareForSleepComesOnlyFromLogind();

private:
    // QDBusConnection has no default constructor; initTestCase replaces these with the real
    // connections.
    QDBusConnection desktop_{QString()};
    QDBusConnection logind_{QString()};
    QDBusConnection impostor_{QString()};
};

void InhibitorsTest::initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"), "run under with-dbus");
    desktop_ = connectAs("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("fake-desktop"));
    logind_ = connectAs("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("fake-logind"));
    impostor_ = connectAs("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("impostor"));
    QVERIFY(desktop_.isConnected() && logind_.isConnected() && impostor_.isConnected());
}

void InhibitorsTest::portalInhibitionComesAndGoes() {
    FakePortalInhibit portal(desktop_);
    QVERIFY(desktop_.registerService(kPortalService));
    QVERIFY(desktop_.registerObject(kPortalPath, &portal, QDBusConnection::ExportAllSlots));
    IdleInhibitor inhibitor(QDBusConnection::sessionBus(), false);

    inhibitor.hold();
    // The second hold must neither ask the portal again nor need a second release: asked stays 1
    // and one release brings active to 0.
    inhibitor.hold();
    QTRY_COMPARE_WITH_TIMEOUT(portal.active, 1, 10000);
    QCOMPARE(portal.asked, 1);
    QCOMPARE(portal.flags, 8u);  // idle only: a lock the user asks for still locks
    inhibitor.release();
    QTRY_COMPARE_WITH_TIMEOUT(portal.active, 0, 10000);

    desktop_.unregisterObject(kPortalPath);
    QVERIFY(desktop_.unregisterService(kPortalService));
}

void InhibitorsTest::releaseBeforeThePortalAnswersWithdrawsTheInhibition() {
    FakePortalInhibit portal(desktop_);
    portal.holdAnswers = true;
    QVERIFY(desktop_.registerService(kPortalService));
    QVERIFY(desktop_.registerObject(kPortalPath, &portal, QDBusConnection::ExportAllSlots));
    IdleInhibitor inhibitor(QDBusConnection::sessionBus(), false);

    inhibitor.hold();
    // Waits until the call has reached the portal, since heldCall is set only then.
    QTRY_COMPARE_WITH_TIMEOUT(portal.asked, 1, 10000);
    inhibitor.release();  // the call ended while the desktop was still answering
    portal.answer(portal.heldCall);
    // The portal counts the inhibition as soon as it answers, before the inhibitor has seen the
    // reply. The drop to 0 can then come only from the inhibitor closing a handle it no longer
    // wants.
    QCOMPARE(portal.active, 1);
    QTRY_COMPARE_WITH_TIMEOUT(portal.active, 0, 10000);

    desktop_.unregisterObject(kPortalPath);
    QVERIFY(desktop_.unregisterService(kPortalService));
}

void InhibitorsTest::screenSaverInhibitsWhereNoPortalRuns() {
    FakeScreenSaver saver;
    QVERIFY(desktop_.registerService(kScreenSaverService));
    QVERIFY(desktop_.registerObject(kScreenSaverPath, &saver, QDBusConnection::ExportAllSlots));
    // The portal's name is free here, as the cases before gave it up, so the screen saver is the
    // service left to ask.
    IdleInhibitor inhibitor(QDBusConnection::sessionBus(), false);

    inhibitor.hold();
    QTRY_COMPARE_WITH_TIMEOUT(saver.active.size(), 1, 10000);
    inhibitor.release();
    QTRY_COMPARE_WITH_TIMEOUT(saver.active.size(), 0, 10000);

    desktop_.unregisterObject(kScreenSaverPath);
    QVERIFY(desktop_.unregisterService(kScreenSaverService));
}

void InhibitorsTest::xServerSaverIsSuspendedOnlyWhileHeld() {
    XSaver x;
    QVERIFY2(x.usable(), "run under with-xvfb");
    IdleInhibitor inhibitor(QDBusConnection::sessionBus(), true);
    inhibitor.hold();
    // Set after hold, so the inhibition has to withstand a fresh time-out of one second.
    x.blankAfterOneSecond();

    // Three times the saver's time-out of idleness, as the X server counts it.
    XSaver::Info info{};
    // Ends on either outcome, so a blanked screen fails at the next check and not after 30 s. With
    // the saver off, 2900 ms of idleness polls again and 3000 ms is enough.
    QTRY_VERIFY_WITH_TIMEOUT((info = x.query(), info.on || info.idleMs >= 3000), 30000);
    QVERIFY2(!info.on, "the X server blanked while mirroring");

    inhibitor.release();
    // Shows that the time-out was in force all along, and that it was the hold that kept the
    // screen on.
    QTRY_VERIFY_WITH_TIMEOUT(x.query().on, 30000);
}

void InhibitorsTest::sleepLockIsHeldUntilReleased() {
    FakeLogind manager;
    QVERIFY(logind_.registerService(kLogindService));
    QVERIFY(logind_.registerObject(kLogindPath, &manager, QDBusConnection::ExportAllSlots));
    SleepInhibitor inhibitor(QDBusConnection::systemBus());

    inhibitor.hold();
    // False until a lock has been handed out, so this also waits for the call to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(manager.lockOpen(), 10000);
    QCOMPARE(manager.what, QStringLiteral("sleep"));
    QCOMPARE(manager.mode, QStringLiteral("delay"));
    inhibitor.release();
    // The pipe hangs up only when the last copy of its write end is closed, so a descriptor the
    // inhibitor forgot would fail here.
    QTRY_VERIFY_WITH_TIMEOUT(!manager.lockOpen(), 10000);

    logind_.unregisterObject(kLogindPath);
    QVERIFY(logind_.unregisterService(kLogindService));
}

void InhibitorsTest::prepareForSleepComesOnlyFromLogind() {
    QVERIFY(logind_.registerService(kLogindService));
    SleepInhibitor inhibitor(QDBusConnection::systemBus());
    QSignalSpy sleeping(&inhibitor, &SleepInhibitor::sleeping);
    QSignalSpy resumed(&inhibitor, &SleepInhibitor::resumed);
    // Both senders emit the same path, interface and member; only the connection, and so the owner
    // of logind's name, tells them apart.
    auto prepare = [](QDBusConnection& from, bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(kLogindPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        from.send(signal);
    };

    // Until the subscription is in place a signal may go unheard; logind's
    // own signal is sent until one arrives.
    QTRY_VERIFY_WITH_TIMEOUT((prepare(logind_, true), sleeping.wait(200)), 10000);
    // Forgets the signals that proved the subscription, so that the count below covers only the
    // impostor's.
    sleeping.clear();
    prepare(impostor_, true);
    prepare(logind_, false);  // sent after the impostor's, so it arrives after it
    QVERIFY(resumed.wait(5000));
    // The later signal has arrived by now, so a count of 0 means the impostor's was ignored and
    // not merely late.
    QCOMPARE(sleeping.count(), 0);

    QVERIFY(logind_.unregisterService(kLogindService));
}

// An event loop is enough here: D-Bus needs no GUI, and the X server is reached through xcb
// directly.
QTEST_GUILESS_MAIN(InhibitorsTest)
#include "InhibitorsTest.moc"
