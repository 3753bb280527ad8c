// The engine's mirror control end to end: a real engine with its media
// library on a virtual display and sound server, the receiver emulator on an
// emulated host of the test's network namespace.
#include "EmulatorProcess.h"
#include "EngineFixture.h"
#include "RecordingNotify.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Hosts 1 and 2 are the numbers startEmulator takes. No test starts an emulator for kNobody, so a
// login there finds nothing to connect to.
const char kHost1[] = "192.0.2.11";
const char kHost2[] = "192.0.2.12";
const char kNobody[] = "192.0.2.99";
constexpr unsigned short kPort = 8080;

// Small pictures keep the encoder light on a loaded machine.
const char kSettings[] = R"([General]
framerate=15
preset=ultrafast
rf=28
maxbitrate=1500
width=640
height=360
[Screensharing]
framerate=10
preset=ultrafast
rf=26
maxbitrate=1000
width=640
height=360
[RealtimeVideo]
framerate=15
preset=ultrafast
rf=28
maxbitrate=1500
width=640
height=360
[Performance]
framerate=20
preset=ultrafast
rf=30
maxbitrate=2000
width=480
height=270
)";

// The second list makes the emulator run on the emulated host with the given number. The result is
// null unless the process reports that it started, so a caller has one pointer to check before
// using it.
std::unique_ptr<EmulatorProcess> startEmulator(int host, const QStringList& arguments = {}) {
    auto emulator = std::make_unique<EmulatorProcess>(
        arguments, QStringList{QStringLiteral(TAVI_TEST_SUPPORT_DIR "/on-host"), QString::number(host)});
    return emulator->started() ? std::move(emulator) : nullptr;
}

long millisecondsSince(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class MirrorTest : public EngineFixture {
protected:
    // A failed assertion here makes gtest skip the test body, so each test can count on an engine
    // in mode 2, which streams 640x360 at 15 frames a second under these settings.
    void SetUp() override {
        startEngine(kSettings, notify);
        ASSERT_EQ(steward->setMirrorMode(2), 0);
    }

    void startReceiver(const QStringList& arguments = {}) {
        emulator = startEmulator(1, arguments);
        ASSERT_TRUE(emulator) << "the emulator did not come up";
    }

    // Logged in and streaming, with the emulator's call number.
    int mirror(EmulatorProcess& receiver, const char* ip = kHost1) {
        EXPECT_EQ(steward->login(ip, kPort), 0);
        EXPECT_EQ(steward->startMirror(), 0);
        // Only an accepted set-up ends this wait. When none comes, the object is empty, the
        // failure is recorded and the call number returned is 0.
        const QJsonObject setup = receiver.waitFor("setup", field("result", 0));
        EXPECT_FALSE(setup.isEmpty());
        return setup.value("call").toInt();
    }

    RecordingNotify notify;
    // Empty until startReceiver fills it; the test of an unreachable receiver never does.
    std::unique_ptr<EmulatorProcess> emulator;
};

TEST_F(MirrorTest, LoginWithoutPin) {
    startReceiver();
    EXPECT_EQ(steward->login(kHost1, kPort), 0);
    const QJsonObject login = emulator->waitFor("login");
    EXPECT_EQ(login.value("user").toString(), "pc-client");
    EXPECT_FALSE(login.value("pinGiven").toBool());
    EXPECT_EQ(login.value("result").toInt(), 0);
}

// The result the receiver logs and the one login returns must agree for each PIN. The right PIN
// comes last, so both refusals happen before the engine has a session, and they also show that a
// refused login does not spoil the next one.
TEST_F(MirrorTest, LoginWithAPinIsCheckedByTheReceiver) {
    startReceiver({"--pin", "1234"});
    struct Case {
        const char* pin;
        int result;
    } cases[] = {{"4321", -1}, {"", -1}, {"1234", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(steward->login(kHost1, kPort, c.pin), c.result);
        // Each round must take the event of its own login: a leftover -1 from the second round
        // would fail the third, which expects 0.
        EXPECT_EQ(emulator->waitFor("login").value("result").toInt(), c.result);
    }
}

TEST_F(MirrorTest, StartMirrorStreamsFramesOfTheConfiguredSize) {
    startReceiver();
    ASSERT_EQ(steward->login(kHost1, kPort), 0);
    ASSERT_EQ(steward->startMirror(), 0);
    const QJsonObject setup = emulator->waitFor("setup");
    EXPECT_EQ(setup.value("result").toInt(), 0);
    EXPECT_EQ(setup.value("mode").toInt(), 2);
    EXPECT_EQ(setup.value("device").toString(), "tavi-test");
    // The connect event shows what the engine announces; the first frame below shows the size that
    // really arrives. Both have to match the settings.
    const QJsonObject connect = emulator->waitFor("connect");
    EXPECT_EQ(connect.value("formatId").toInt(), 12);
    EXPECT_EQ(connect.value("formatParam").toInt(), 96);
    EXPECT_EQ(connect.value("width").toInt(), 640);
    EXPECT_EQ(connect.value("height").toInt(), 360);
    EXPECT_EQ(connect.value("frameRate").toInt(), 15);
    EXPECT_EQ(connect.value("maxBitrate").toInt(), 1500);
    const QJsonObject frame = emulator->waitFor("firstFrame", {}, 20000);
    EXPECT_EQ(frame.value("width").toInt(), 640);
    EXPECT_EQ(frame.value("height").toInt(), 360);

    EXPECT_EQ(steward->stopMirror(), 0);
    EXPECT_EQ(emulator->waitFor("hangup").value("origin").toString(), "sender");
    EXPECT_EQ(steward->stopMirror(), 0);  // nothing left to stop
}

TEST_F(MirrorTest, FullscreenRequestsReachTheReceiver) {
    startReceiver();
    mirror(*emulator);
    struct Case {
        // Full screen travels as a width and height of -1, the shared view as 0 for both. Mode and
        // type stay the same in either direction.
        bool on;
        int width;
    } cases[] = {{true, -1}, {false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on);
        EXPECT_EQ(c.on ? steward->requestFullscreen() : steward->exitFullscreen(), 0);
        const QJsonObject modify = emulator->waitFor("modify", field("origin", "sender"));
        EXPECT_EQ(modify.value("fullScreen").toBool(), c.on);
        EXPECT_EQ(modify.value("width").toInt(), c.width);
        EXPECT_EQ(modify.value("height").toInt(), c.width);
        EXPECT_EQ(modify.value("mode").toInt(), 2);
        EXPECT_EQ(modify.value("type").toInt(), 3);
    }
}

TEST_F(MirrorTest, ReceiverRequestsReachTheClient) {
    startReceiver();
    // The emulator's commands name a call by the number it gave in its set-up event, which is why
    // mirror returns it.
    const int call = mirror(*emulator);
    emulator->command(QString("fullscreen %1 on").arg(call));
    // Notices come out oldest first, so the order of the commands is checked as well. If one never
    // comes, next gives the kind "none" after ten seconds and the test fails instead of hanging.
    Notice notice = notify.next();
    EXPECT_EQ(notice.kind, "update");
    EXPECT_EQ(notice.value, 1);
    emulator->command(QString("fullscreen %1 off").arg(call));
    notice = notify.next();
    EXPECT_EQ(notice.kind, "update");
    EXPECT_EQ(notice.value, 0);
    emulator->command(QString("hangup %1").arg(call));
    notice = notify.next();
    EXPECT_EQ(notice.kind, "end");
    EXPECT_EQ(notice.value, 2);
}

// With no places the receiver still accepts the login and refuses only the call. The client learns
// the reason twice: as startMirror's result and as an end notice.
TEST_F(MirrorTest, FullReceiverRefusesWithMinus15) {
    startReceiver({"--places", "0"});
    ASSERT_EQ(steward->login(kHost1, kPort), 0);
    EXPECT_EQ(steward->startMirror(), -15);
    const Notice notice = notify.next();
    EXPECT_EQ(notice.kind, "end");
    EXPECT_EQ(notice.value, -15);
}

TEST_F(MirrorTest, LostConnectionEndsTheCallWithMinus6) {
    startReceiver();
    mirror(*emulator);
    // The login was logged before the set-up that mirror waited for, so this relies on waitFor
    // still finding events that an earlier wait passed over.
    const int conn = emulator->waitFor("login").value("conn").toInt();
    emulator->command(QString("drop %1").arg(conn));
    const Notice notice = notify.next();
    EXPECT_EQ(notice.kind, "end");
    EXPECT_EQ(notice.value, -6);
    // The session is gone with its connection.
    steward->stopMirror();
    // -1 means that there is no session to start a call in, unlike the -6 of a connection that
    // fails: a new login is needed first.
    EXPECT_EQ(steward->startMirror(), -1);
}

TEST_F(MirrorTest, UnreachableReceiverGivesMinus6AfterTheConnectTimeOut) {
    const auto start = Clock::now();
    EXPECT_EQ(steward->login(kNobody, kPort), -6);
    // The lower bound proves that login really waited for the connection and was not refused at
    // once; the upper one that it gives up in reasonable time.
    EXPECT_GE(millisecondsSince(start), 2500);
    EXPECT_LT(millisecondsSince(start), 8000);
}

TEST_F(MirrorTest, SilentReceiverEndsBothWaitsWithMinus6) {
    startReceiver({"--stats-interval", "60000"});
    emulator->command("silent on");
    // The login may start only after the emulator has confirmed its silence, or it could still be
    // answered.
    ASSERT_FALSE(emulator->waitFor("silent").isEmpty());
    auto start = Clock::now();
    EXPECT_EQ(steward->login(kHost1, kPort), -6);
    // Half a second of slack allows for timers that are not exact, while an immediate failure
    // would still be caught.
    EXPECT_GE(millisecondsSince(start), Steward::kReplyTimeoutSeconds * 1000 - 500);

    emulator->command("silent off");
    ASSERT_EQ(steward->login(kHost1, kPort), 0);
    emulator->command("silent on");
    // Asking for on=true keeps an event from the "silent off" above, which nothing waited for,
    // from being taken as the confirmation.
    ASSERT_FALSE(emulator->waitFor("silent", field("on", true)).isEmpty());
    start = Clock::now();
    EXPECT_EQ(steward->startMirror(), -6);
    EXPECT_GE(millisecondsSince(start), Steward::kReplyTimeoutSeconds * 1000 - 500);
    const Notice notice = notify.next();
    EXPECT_EQ(notice.kind, "end");
    EXPECT_EQ(notice.value, -6);
    EXPECT_EQ(steward->startMirror(), -1);
}

TEST_F(MirrorTest, LoginToAnotherReceiverMovesTheStream) {
    startReceiver();
    auto second = startEmulator(2);
    ASSERT_TRUE(second);
    mirror(*emulator);
    ASSERT_FALSE(emulator->waitFor("firstFrame", {}, 20000).isEmpty());

    // No startMirror follows: the login alone has to hang up at the first receiver and set the
    // call up at the second.
    EXPECT_EQ(steward->login(kHost2, kPort), 0);
    EXPECT_EQ(emulator->waitFor("hangup").value("origin").toString(), "sender");
    EXPECT_EQ(second->waitFor("setup").value("result").toInt(), 0);
    EXPECT_FALSE(second->waitFor("connect").isEmpty());
    EXPECT_FALSE(second->waitFor("firstFrame", {}, 20000).isEmpty());
}

TEST_F(MirrorTest, ModeChangeDuringACallTellsTheReceiver) {
    startReceiver();
    mirror(*emulator);
    ASSERT_EQ(steward->setMirrorMode(1), 0);
    QJsonObject modify = emulator->waitFor("modify", field("origin", "sender"));
    // The engine's mode 1 reaches the receiver as 0, while mode 2 goes out as 2.
    EXPECT_EQ(modify.value("mode").toInt(), 0);
    EXPECT_EQ(modify.value("width").toInt(), 0);

    ASSERT_EQ(steward->requestFullscreen(), 0);
    // Takes the modify of the full-screen request out of the way. Otherwise the next wait would
    // return it, still with mode 0, in place of the one for the mode change.
    emulator->waitFor("modify", field("origin", "sender"));
    ASSERT_EQ(steward->setMirrorMode(2), 0);
    modify = emulator->waitFor("modify", field("origin", "sender"));
    EXPECT_EQ(modify.value("mode").toInt(), 2);
    // A mode change repeats the current view, so a call in full screen must send -1 again and not
    // fall back to 0.
    EXPECT_EQ(modify.value("width").toInt(), -1);
    EXPECT_EQ(modify.value("height").toInt(), -1);
}

// The receiver asks for a key frame whenever a picture does not decode
// cleanly: none may come while the stream goes through still stretches (skip
// frames), a moving pointer, a key-frame request and a new picture size.
TEST_F(MirrorTest, StreamDecodesWithoutDamageThroughStillStretchesKeyFramesAndANewSize) {
    startReceiver({"--stats-interval", "100"});
    const int call = mirror(*emulator);
    ASSERT_FALSE(emulator->waitFor("firstFrame", {}, 20000).isEmpty());
    // The count runs over the whole call, so the rising thresholds 20, 40, 60 and 90 each demand
    // newly decoded frames after the step before them. At 15 frames a second, 20 frames take about
    // 1.3 seconds.
    auto framesReach = [&](int count) {
        return emulator->arrives(
            "frames",
            [&](const QJsonObject& e) { return e.value("call").toInt() == call && e.value("frames").toInt() >= count; },
            20000);
    };
    ASSERT_TRUE(framesReach(20));
    for (int x : {100, 400, 700})
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " 300").c_str()), 0);
    ASSERT_TRUE(framesReach(40));
    emulator->command(QStringLiteral("iframe %1").arg(call));
    ASSERT_FALSE(emulator->waitFor("keyFrameRequest", field("cause", "command")).isEmpty());
    ASSERT_TRUE(framesReach(60));
    ASSERT_EQ(steward->setMirrorMode(3), 0);  // 480x270
    ASSERT_FALSE(emulator->waitFor("frameSize", field("width", 480), 20000).isEmpty());
    ASSERT_TRUE(framesReach(90));
    // With a time-out of 0 this looks only at events that have already arrived, so it has to come
    // after the last wait for frames.
    EXPECT_FALSE(emulator->arrives("keyFrameRequest", field("cause", "damage"), 0));
}

// The receiver's picture of a held call: pause keeps the last one while the
// screen changes, blank shows black, resume follows the screen again.
class HoldTest : public MirrorTest {
protected:
    void paintScreen(const char* colour) {
        ASSERT_EQ(std::system((std::string("xsetroot -solid ") + colour).c_str()), 0);
    }

    // Waits until the call has decoded more frames than its next report
    // says it has.
    bool framesGoOn(int call, int more) {
        // The first report of this call sets the starting point, and later ones are measured
        // against it: with 57 frames in that report and more = 20, the wait ends at 77. As that
        // report can't satisfy the condition itself, at least two are needed.
        int from = -1;
        return emulator->arrives(
            "frames",
            [&](const QJsonObject& e) {
                if (e.value("call").toInt() != call)
                    return false;
                const int frames = e.value("frames").toInt();
                if (from < 0)
                    from = frames;
                return frames >= from + more;
            },
            20000);
    }
};

TEST_F(HoldTest, PausedPictureStaysBlankIsBlackAndResumeFollowsTheScreen) {
    ASSERT_EQ(std::system("xdotool mousemove 5 5"), 0);  // away from the middle
    paintScreen("red");
    startReceiver({"--stats-interval", "100"});
    const int call = mirror(*emulator);
    // Red has to be on the receiver before the pause, as the pause holds whatever picture came
    // last.
    ASSERT_TRUE(emulator->comesToShow(call, Qt::red));

    ASSERT_EQ(steward->setHold(kHoldPause), 0);
    paintScreen("yellow");
    // Without these 20 further frames the check below could pass merely because yellow had not had
    // time to arrive.
    ASSERT_TRUE(framesGoOn(call, 20));  // the stream goes on
    EXPECT_TRUE(EmulatorProcess::near(emulator->middleColour(call), Qt::red));

    ASSERT_EQ(steward->setHold(kHoldBlank), 0);
    ASSERT_TRUE(emulator->comesToShow(call, Qt::black));
    paintScreen("green");
    ASSERT_TRUE(framesGoOn(call, 20));
    EXPECT_TRUE(EmulatorProcess::near(emulator->middleColour(call), Qt::black));

    ASSERT_EQ(steward->setHold(kHoldNone), 0);
    // Green was painted while the picture was blank and is not painted again, so resuming must
    // pick up the screen as it is now. Blue then shows that later changes follow too.
    EXPECT_TRUE(emulator->comesToShow(call, Qt::green));
    paintScreen("blue");
    EXPECT_TRUE(emulator->comesToShow(call, Qt::blue));
    EXPECT_EQ(steward->setHold(7), -1);
}

TEST_F(MirrorTest, NewCallStartsInTheSharedView) {
    startReceiver();
    mirror(*emulator);
    ASSERT_EQ(steward->requestFullscreen(), 0);
    emulator->waitFor("modify", field("origin", "sender"));
    ASSERT_EQ(steward->stopMirror(), 0);
    emulator->waitFor("hangup");
    ASSERT_EQ(steward->startMirror(), 0);
    ASSERT_FALSE(emulator->waitFor("setup", field("result", 0)).isEmpty());
    // The mode change serves to make the engine send a modify, which reveals the view it holds for
    // the new call. Width 0 shows that the full screen of the first call was not carried over.
    ASSERT_EQ(steward->setMirrorMode(1), 0);
    const QJsonObject modify = emulator->waitFor("modify", field("origin", "sender"));
    EXPECT_EQ(modify.value("width").toInt(), 0);
    EXPECT_FALSE(modify.value("fullScreen").toBool());
}

TEST_F(MirrorTest, TwoEnginesInOneProcessKeepSessionsOfTheirOwn) {
    startReceiver();
    // Declared before the engine that points to it, so that it is destroyed after that engine even
    // if an assertion leaves the test early.
    RecordingNotify otherNotify;
    auto other = std::make_unique<Steward>(&otherNotify);
    EXPECT_EQ(steward->login(kHost1, kPort), 0);
    EXPECT_EQ(other->login(kHost1, kPort), 0);
    // The first login has returned before the second begins, so the events come in that order and
    // the two numbers can be told apart.
    const int firstConn = emulator->waitFor("login").value("conn").toInt();
    const int secondConn = emulator->waitFor("login").value("conn").toInt();
    EXPECT_NE(firstConn, secondConn);
    other.reset();
    EXPECT_FALSE(emulator->waitFor("disconnect", field("conn", secondConn)).isEmpty());
    // The engine left behind still mirrors over its own connection.
    EXPECT_EQ(steward->startMirror(), 0);
    EXPECT_EQ(emulator->waitFor("setup", field("result", 0)).value("conn").toInt(), firstConn);
}

}  // namespace
