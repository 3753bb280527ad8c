// The engine mirroring a headless Wayland desktop (with-wayland) through the
// desktop portal to the receiver emulator on an emulated host: what the
// receiver decodes is what the desktop shows, through changes, a resize and
// the end of the cast from the desktop's side; a missing or failing portal
// fails the start at once; sound comes from PipeWire's Pulse server.
// GIO before Qt: Qt's "signals" keyword would break GIO's headers.
#include "FakePortal.h"

#include "EmulatorProcess.h"
#include "EngineFixture.h"
#include "RecordingNotify.h"
#include "Tone.h"

#include <QImage>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const char kHost[] = "192.0.2.11";
constexpr unsigned short kPort = 8080;
constexpr int kModeRate = 15;   // the video mode's frames a second (at 480x270) in the settings used here
constexpr int kWaitMs = 20000;  // the software-rendered desktop is slow on a loaded machine

bool sway(const std::string& command) { return std::system(("swaymsg " + command + " >/dev/null").c_str()) == 0; }

bool paint(const char* colour) { return sway(std::string("output HEADLESS-1 bg '") + colour + "' solid_color"); }

// The process that owns a bus name on the stand's session bus, 0 for none.
unsigned ownerOf(const char* busName) {
    const std::string command = std::string(
                                    "gdbus call --session --dest org.freedesktop.DBus "
                                    "--object-path /org/freedesktop/DBus --method "
                                    "org.freedesktop.DBus.GetConnectionUnixProcessID ") +
                                busName;
    FILE* answer = popen(command.c_str(), "r");
    unsigned pid = 0;
    if (!answer)
        return 0;
    if (std::fscanf(answer, "(uint32 %u,)", &pid) != 1)
        pid = 0;
    pclose(answer);
    return pid;
}

// Ends the process that owns a bus name on the stand's session bus.
bool endOwnerOf(const char* busName) {
    const unsigned pid = ownerOf(busName);
    return pid > 1 && kill(pid_t(pid), SIGTERM) == 0;
}

long millisecondsSince(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class WaylandMirror : public EngineFixture {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "run inside tests/support/with-wayland";
        startEngine(settingsFrom(LIGHT_SETTINGS), notify);
        ASSERT_EQ(steward->setMirrorMode(kMirrorModeVideo), 0);
        emulator = std::make_unique<EmulatorProcess>(
            QStringList{}, QStringList{QStringLiteral(TAVI_TEST_SUPPORT_DIR "/on-host"), QStringLiteral("1")});
        ASSERT_TRUE(emulator->started()) << "the emulator did not come up";
        ASSERT_EQ(steward->login(kHost, kPort), 0);
    }

    // Streaming, with the emulator's call number.
    int mirror() {
        EXPECT_EQ(steward->startMirror(), 0);
        const QJsonObject setup = emulator->waitFor("setup", field("result", 0));
        EXPECT_FALSE(setup.isEmpty());
        EXPECT_FALSE(emulator->waitFor("firstFrame", {}, kWaitMs).isEmpty());
        return setup.value("call").toInt();
    }

    // The emulator writes its events in order: a call set up before the
    // next login would show before that login's event.
    void expectNoCallSetUpBeforeTheLogin() {
        EXPECT_FALSE(emulator->waitFor("login", {}, kWaitMs).isEmpty());
        EXPECT_TRUE(emulator->waitFor("setup", {}, 0).isEmpty()) << "the receiver saw a call set up";
        EXPECT_TRUE(emulator->waitFor("hangup", {}, 0).isEmpty());
    }

    RecordingNotify notify;
    std::unique_ptr<EmulatorProcess> emulator;
};

TEST_F(WaylandMirror, ReceiverShowsTheDesktopAndFollowsItsChanges) {
    ASSERT_TRUE(paint("#ff0000"));
    const int call = mirror();
    EXPECT_TRUE(emulator->comesToShow(call, Qt::red, kWaitMs));
    ASSERT_TRUE(paint("#0000ff"));
    EXPECT_TRUE(emulator->comesToShow(call, Qt::blue, kWaitMs));
    ASSERT_TRUE(paint("#00ff00"));
    EXPECT_TRUE(emulator->comesToShow(call, Qt::green, kWaitMs));
}

TEST_F(WaylandMirror, StillDesktopStreamsAtTheModesRateInConstantMode) {
    steward->streamer()->setVideoMode(false);
    const int call = mirror();
    // The compositor sends nothing for a desktop that does not change: the
    // pictures at the mode's rate are the library's repeats. The first report
    // also holds the pictures the desktop sends as the cast starts.
    auto ofCall = [call](const QJsonObject& e) { return e.value("call").toInt() == call; };
    ASSERT_FALSE(emulator->waitFor("frames", ofCall, kWaitMs).isEmpty());
    const QJsonObject frames = emulator->waitFor(
        "frames", [ofCall](const QJsonObject& e) { return ofCall(e) && e.value("fps").toDouble() >= kModeRate / 2.0; },
        kWaitMs);
    EXPECT_FALSE(frames.isEmpty()) << "fewer than half the mode's rate of pictures";
}

TEST_F(WaylandMirror, ResizedOutputKeepsDecodingAtTheModesSize) {
    ASSERT_TRUE(paint("#ff0000"));
    const int call = mirror();
    ASSERT_TRUE(emulator->comesToShow(call, Qt::red, kWaitMs));
    ASSERT_TRUE(sway("output HEADLESS-1 resolution 1280x1024 bg '#0000ff' solid_color"));
    EXPECT_TRUE(emulator->comesToShow(call, Qt::blue, kWaitMs));
    const QImage picture = emulator->snapshot(call);
    EXPECT_EQ(picture.width(), 480);
    EXPECT_EQ(picture.height(), 270);
    EXPECT_EQ(notify.next(0).kind, "none");
}

TEST_F(WaylandMirror, CastEndedFromTheDesktopsSideEndsTheCall) {
    mirror();
    // The stream's node goes with the portal's backend.
    ASSERT_TRUE(endOwnerOf("org.freedesktop.impl.portal.desktop.wlr"));
    EXPECT_EQ(emulator->waitFor("hangup", {}, kWaitMs).value("origin").toString(), "sender");
    EXPECT_EQ(notify.next(kWaitMs).kind, "end");
    EXPECT_EQ(steward->stopMirror(), 0);
}

TEST_F(WaylandMirror, MissingOrFailingPortalFailsTheStartAtOnce) {
    struct Case {
        const char* whatGoes;
        const char* busName;
    } cases[] = {
        // The portal answers every ScreenCast request with an error.
        {"the portal's backend", "org.freedesktop.impl.portal.desktop.wlr"},
        // Nobody answers on the bus.
        {"the portal", "org.freedesktop.portal.Desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.whatGoes);
        ASSERT_TRUE(endOwnerOf(c.busName));
        emulator->forget();
        const auto start = Clock::now();
        EXPECT_NE(steward->startMirror(), 0);
        EXPECT_LT(millisecondsSince(start), 10000);
        ASSERT_EQ(steward->login(kHost, kPort), 0);
        expectNoCallSetUpBeforeTheLogin();
    }
}

// The user cancels the desktop's "share your screen" dialog: the receiver
// never hears of a call, so it sets up no place to tear down again.
TEST_F(WaylandMirror, CancelledScreenCastDialogSetsUpNoCall) {
    FakePortal portal;  // queued for the name behind the stand's own portal
    FakePortal::Script script;
    script.answers["Start"] = FakePortal::Answer::Cancel;
    portal.setScript(script);
    ASSERT_TRUE(endOwnerOf("org.freedesktop.portal.Desktop"));
    ASSERT_TRUE(portal.waitForName(std::chrono::milliseconds(kWaitMs)));
    ASSERT_EQ(ownerOf("org.freedesktop.portal.Desktop"), unsigned(getpid()));
    emulator->forget();

    EXPECT_EQ(steward->startMirror(), -1);
    bool started = false;
    for (const FakePortal::Call& call : portal.calls())
        started = started || call.method == "Start";
    EXPECT_TRUE(started) << "the dialog was not asked for";
    ASSERT_EQ(steward->login(kHost, kPort), 0);
    expectNoCallSetUpBeforeTheLogin();
}

TEST_F(WaylandMirror, SoundComesThroughPipeWiresPulseServer) {
    char name[256] = {};
    ASSERT_EQ(steward->audioDeviceName(0, name), 0);
    EXPECT_STREQ(name, "Monitor of Tavi Test Sink 1");
    ASSERT_EQ(steward->setAudioDevice(0), 0);
    Tone tone("tavi_sink_1");
    ASSERT_TRUE(tone.playing());
    const int call = mirror();
    const QJsonObject level = emulator->waitFor(
        "audioLevel",
        [call](const QJsonObject& e) { return e.value("call").toInt() == call && e.value("rmsDbfs").toDouble() > -30; },
        kWaitMs);
    EXPECT_FALSE(level.isEmpty()) << "no sound of the tone arrived";
}

}  // namespace
