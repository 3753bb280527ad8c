// The media library in a headless Wayland session (sway, PipeWire and the
// desktop portal with its wlroots backend): the compositor's outputs as
// screens, the cast's picture and its new size after a resize, the restore
// token the portal gives, and the end of a cast the desktop takes away
// (isRunning turns 0, which the engine watches for).
#include "RtpProbe.h"
#include "StreamDecoder.h"
#include "StreamerIntf.h"
#include "TraceLog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 10000ms;  // the software renderer is slow on a loaded machine
constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255};

bool sway(const std::string& command) { return std::system(("swaymsg " + command + " >/dev/null").c_str()) == 0; }

class Wayland : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr);
        streamer_.reset(createStreamer());
        streamer_->init();
        streamer_->setAudioDevice(kAudioNone);
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : log_.lines())
                std::fprintf(stderr, "trace: %s\n", line.c_str());
        streamer_->stop();
        sway("output HEADLESS-1 resolution 640x360 bg '#000000' solid_color");
    }

    int startStreaming(_EncoderSettings settings = {15, 0, 0, 0, 23, 4000}) {
        settings_ = settings;
        streamer_->setEncoderSettings(&settings_);
        streamer_->setDestination("127.0.0.1", 24000, 24002);
        return streamer_->start();
    }

    // Ends the stand's portal backend, found by its bus name: this must be
    // the suite's last use of the portal.
    static bool endPortalBackend() {
        FILE* answer = popen(
            "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
            "--method org.freedesktop.DBus.GetConnectionUnixProcessID "
            "org.freedesktop.impl.portal.desktop.wlr",
            "r");
        unsigned pid = 0;
        bool found = answer && std::fscanf(answer, "(uint32 %u,)", &pid) == 1;
        if (answer)
            pclose(answer);
        return found && pid > 1 && kill(pid_t(pid), SIGTERM) == 0;
    }

    TraceLog log_;
    std::unique_ptr<StreamerIntf> streamer_;
    _EncoderSettings settings_{};
};

TEST_F(Wayland, ScreensAreTheCompositorsOutputsByName) {
    ASSERT_EQ(streamer_->screenCount(), 2);
    EXPECT_TRUE(log_.contains("screen HEADLESS-1 640x360+0+0"));
    EXPECT_TRUE(log_.contains("screen HEADLESS-2 640x360+640+0"));
    char name[128] = {};
    ASSERT_EQ(streamer_->screenName(1, name), 0);
    EXPECT_STREQ(name, "HEADLESS-2");
    EXPECT_EQ(streamer_->setScreen(1), 0);
    EXPECT_EQ(streamer_->setScreen(2), -1);
}

TEST_F(Wayland, CastFollowsTheDesktopAndAResizeAtItsNewSize) {
    ASSERT_TRUE(sway("output HEADLESS-1 bg '#ff0000' solid_color"));
    StreamDecoder decoder(24000, 24002);
    ASSERT_TRUE(decoder.valid());
    ASSERT_EQ(startStreaming(), 0);
    Picture picture;
    ASSERT_TRUE(decoder.waitForColour(320, 180, kRed, kPatience, &picture));
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 360);

    ASSERT_TRUE(sway("output HEADLESS-1 resolution 800x600 bg '#0000ff' solid_color"));
    for (int i = 0; i < 300 && picture.width != 800; ++i)
        ASSERT_TRUE(decoder.nextPicture(picture, kPatience));
    EXPECT_EQ(picture.height, 600);
    EXPECT_TRUE(decoder.waitForColour(400, 300, kBlue, kPatience));
    EXPECT_EQ(streamer_->isRunning(), 1);
}

// The desktop sends nothing while nothing changes.
TEST_F(Wayland, StillDesktopIsRepeatedAtTheRateOrKeptAliveWhenChangeDriven) {
    RtpProbe probe(24000);
    ASSERT_EQ(startStreaming({15, 320, 180, 0, 23, 1000}), 0);
    ASSERT_TRUE(sway("output HEADLESS-1 bg '#00ff00' solid_color"));
    auto frameEnd = [](const RtpPacket& p) { return p.marker; };
    ASSERT_FALSE(probe.collect(kPatience, frameEnd).empty());
    EXPECT_GE(frameCount(probe.collect(2000ms)), 20u);

    streamer_->setVideoMode(true);
    probe.collect(1000ms);
    auto quiet = probe.collect(2000ms);
    EXPECT_GE(frameCount(quiet), 1u);
    EXPECT_LE(frameCount(quiet), 4u);
    // A change is sent when the desktop sends it.
    ASSERT_TRUE(sway("output HEADLESS-1 bg '#ff00ff' solid_color"));
    EXPECT_FALSE(probe.collect(kPatience, frameEnd).empty());
}

TEST_F(Wayland, PortalsRestoreTokenIsKeptForTheCastOutput) {
    ASSERT_EQ(startStreaming(), 0);
    std::string file = std::string(std::getenv("XDG_STATE_HOME")) + "/TaviClient/screencast-HEADLESS-1.token";
    std::string token;
    std::getline(std::ifstream(file), token);
    EXPECT_FALSE(token.empty());
    streamer_->stop();
    // The next start goes through with it, and gets a fresh one.
    ASSERT_EQ(startStreaming(), 0);
    std::string next;
    std::getline(std::ifstream(file), next);
    EXPECT_FALSE(next.empty());
}

TEST_F(Wayland, TokenGoesWithTheOutputTheDesktopCastsNotTheOneAskedFor) {
    // This portal backend always casts HEADLESS-1, whatever screen is chosen.
    ASSERT_EQ(streamer_->setScreen(1), 0);
    ASSERT_EQ(startStreaming(), 0);
    EXPECT_TRUE(log_.contains("the desktop casts HEADLESS-1 rather than HEADLESS-2"));
    std::string state = std::getenv("XDG_STATE_HOME");
    EXPECT_EQ(access((state + "/TaviClient/screencast-HEADLESS-1.token").c_str(), F_OK), 0);
    EXPECT_NE(access((state + "/TaviClient/screencast-HEADLESS-2.token").c_str(), F_OK), 0);
}

TEST_F(Wayland, ScreenChosenWhileCastingGetsACastOfItsOwnAndTheStreamGoesOn) {
    StreamDecoder decoder(24000, 24002);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_TRUE(sway("output HEADLESS-1 bg '#ff0000' solid_color"));
    ASSERT_TRUE(decoder.waitForColour(320, 180, kRed, kPatience));
    ASSERT_EQ(streamer_->setScreen(1), 0);
    // This portal backend casts HEADLESS-1 for every session.
    EXPECT_TRUE(log_.contains("the desktop casts HEADLESS-1 rather than HEADLESS-2"));
    // The video thread takes the new cast over.
    EXPECT_TRUE(log_.waitFor(") now", kPatience));
    ASSERT_TRUE(sway("output HEADLESS-1 bg '#0000ff' solid_color"));
    EXPECT_TRUE(decoder.waitForColour(320, 180, kBlue, kPatience));
    EXPECT_EQ(streamer_->isRunning(), 1);
}

// Last: it takes the portal away.
TEST_F(Wayland, CastTheDesktopEndsStopsTheStream) {
    StreamDecoder decoder(24000, 24002);
    ASSERT_EQ(startStreaming(), 0);
    // The portal backend sends a cast of an unchanged desktop nothing.
    ASSERT_TRUE(sway("output HEADLESS-1 bg '#ff0000' solid_color"));
    ASSERT_TRUE(decoder.waitForColour(320, 180, kRed, kPatience));
    // The desktop's side goes away under the cast (portal-wlr 0.7 keeps its
    // stream even when its session is closed): its stream's node goes.
    ASSERT_TRUE(endPortalBackend());
    EXPECT_TRUE(log_.waitFor("the stream stops", kPatience));
    EXPECT_EQ(streamer_->isRunning(), 0);
    EXPECT_TRUE(log_.contains("the screen-cast node is gone"));
    // Stop still tidies up; this stand has no portal backend any more.
}

}  // namespace
