// Screens and audio sources under a display with two monitors and a sound
// server with two null sinks.
#include "x11/MonitorList.h"
#include "ScopedEnv.h"
#include "StreamerIntf.h"
#include "TraceLog.h"
#include "x11/XConnection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::unique_ptr<StreamerIntf> initialisedStreamer() {
    std::unique_ptr<StreamerIntf> streamer(createStreamer());
    streamer->init();
    return streamer;
}

TEST(Devices, ScreensAreTheExplicitlySetMonitors) {
    // Xvfb lists its automatic whole-screen monitor besides the two set ones.
    streamer::XConnection x("test");
    auto monitors = streamer::readMonitors(x);
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].name, "TAVI-0");
    EXPECT_EQ(monitors[0].x, 0);
    EXPECT_EQ(monitors[1].x, monitors[0].width);
    EXPECT_GT(monitors[1].width, 0);

    const auto streamer = initialisedStreamer();
    EXPECT_EQ(streamer->screenCount(), 2);
    // The names reach the client by index, in the same order.
    char name[128];
    ASSERT_EQ(streamer->screenName(1, name), 0);
    EXPECT_STREQ(name, "TAVI-1");
    std::strcpy(name, "untouched");
    EXPECT_EQ(streamer->screenName(2, name), -1);
    EXPECT_EQ(streamer->screenName(-1, name), -1);
    EXPECT_STREQ(name, "untouched");
}

TEST(Devices, MonitorsReachingPastTheScreenAreCutToIt) {
    // The test screen is two 640-wide monitors side by side.
    ASSERT_EQ(std::system("xrandr --setmonitor TAVI-OUT 640/160x360/90+960+0 none"), 0);
    streamer::XConnection x("test");
    auto monitors = streamer::readMonitors(x);
    std::system("xrandr --delmonitor TAVI-OUT");
    ASSERT_EQ(monitors.size(), 3u);
    EXPECT_EQ(monitors[2].x, 960);
    EXPECT_EQ(monitors[2].width, 320);
    EXPECT_EQ(monitors[2].height, 360);
}

TEST(Devices, AudioSourcesAreNamedByDescription) {
    auto streamer = initialisedStreamer();
    ASSERT_EQ(streamer->audioDeviceCount(), 2);
    char name[128];
    ASSERT_EQ(streamer->audioDeviceName(0, name), 0);
    EXPECT_STREQ(name, "Monitor of Tavi Test Sink 1");
    ASSERT_EQ(streamer->audioDeviceName(1, name), 0);
    EXPECT_STREQ(name, "Monitor of Tavi Test Sink 2");
}

// A microphone: PulseAudio's null source, or on PipeWire's Pulse server a
// virtual source; the module's number, -1 when neither loads.
int loadMicrophone() {
    for (const char* command :
         {"pactl load-module module-null-source source_name=tavi_mic 2>/dev/null",
          "pactl load-module module-null-sink sink_name=tavi_mic media.class=Audio/Source/Virtual 2>/dev/null"}) {
        FILE* pactl = popen(command, "r");
        int module = -1;
        const bool loaded = pactl && std::fscanf(pactl, "%d", &module) == 1;
        if (pactl)
            pclose(pactl);
        if (loaded)
            return module;
    }
    return -1;
}

// What a user picks first, the sound this computer plays, comes before the
// microphones, whatever order the server lists them in.
TEST(Devices, SinkMonitorsComeBeforeMicrophones) {
    // The server lists the microphone before the monitor of the sink loaded
    // after it.
    const int microphone = loadMicrophone();
    ASSERT_GE(microphone, 0);
    FILE* pactl = popen("pactl load-module module-null-sink sink_name=tavi_late", "r");
    int sink = -1;
    ASSERT_TRUE(pactl && std::fscanf(pactl, "%d", &sink) == 1);
    pclose(pactl);
    auto streamer = initialisedStreamer();
    for (int module : {sink, microphone})
        std::system(("pactl unload-module " + std::to_string(module)).c_str());
    ASSERT_EQ(streamer->audioDeviceCount(), 4);
    char name[128];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(streamer->audioDeviceName(i, name), 0);
        EXPECT_EQ(std::string(name).rfind("Monitor of ", 0), 0u) << name;
    }
    ASSERT_EQ(streamer->audioDeviceName(3, name), 0);
    EXPECT_NE(std::string(name).rfind("Monitor of ", 0), 0u) << name;
}

TEST(Devices, BadIndexesAndIdsAreRefusedAndChangeNothing) {
    auto streamer = initialisedStreamer();
    struct Case {
        int value;
        int screenResult;
        int audioIdResult;
    } cases[] = {{-5, -1, -1}, {-4, -1, 0}, {-3, -1, 0}, {-2, -1, 0},   {-1, -1, 0},
                 {0, 0, 0},    {1, 0, 0},   {2, -1, -1}, {1000, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(streamer->setScreen(c.value), c.screenResult);
        EXPECT_EQ(streamer->setAudioDevice(c.value), c.audioIdResult);
    }
    char name[128];
    std::memset(name, 'x', sizeof name);
    for (int index : {-1, 2, 99}) {
        EXPECT_EQ(streamer->audioDeviceName(index, name), -1);
        EXPECT_EQ(name[0], 'x');
    }
    EXPECT_EQ(streamer->audioDeviceName(0, nullptr), -1);
}

TEST(Devices, LongNamesAreCutWithinTheBufferAtACharacterBoundary) {
    // "Monitor of " and 60 three-byte characters: 191 bytes, and the 127th
    // byte falls inside the 39th character.
    std::string character = "\xE9\x9F\xB3";  // 音
    std::string description;
    for (int i = 0; i < 60; ++i)
        description += character;
    std::string command =
        "pactl load-module module-null-sink sink_name=tavi_long "
        "sink_properties=device.description=" +
        description;
    FILE* pactl = popen(command.c_str(), "r");
    ASSERT_NE(pactl, nullptr);
    int module = -1;
    ASSERT_EQ(std::fscanf(pactl, "%d", &module), 1);
    pclose(pactl);
    auto streamer = initialisedStreamer();
    std::system(("pactl unload-module " + std::to_string(module)).c_str());

    ASSERT_EQ(streamer->audioDeviceCount(), 3);
    char name[128];
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(streamer->audioDeviceName(2, name), 0);
    std::string expected = "Monitor of ";
    for (int i = 0; i < 38; ++i)
        expected += character;
    EXPECT_EQ(std::string(name), expected);
}

TEST(Devices, NoDisplayAndNoSoundServerGiveNoDevicesAndNoStream) {
    TraceLog log;
    std::unique_ptr<StreamerIntf> streamer;
    {
        ScopedEnv display("DISPLAY", nullptr);
        ScopedEnv pulse("PULSE_SERVER", "unix:/nonexistent/tavi-no-server");
        streamer = initialisedStreamer();
    }
    EXPECT_EQ(streamer->screenCount(), 0);
    EXPECT_EQ(streamer->audioDeviceCount(), 0);
    EXPECT_TRUE(log.contains("DISPLAY is not set"));
    EXPECT_TRUE(log.contains("no sound server"));

    streamer->setDestination("127.0.0.1", 21000, 21002);
    EXPECT_LT(streamer->start(), 0);
    EXPECT_EQ(streamer->isRunning(), 0);
    EXPECT_EQ(streamer->setScreen(0), -1);
}

TEST(Devices, UnreachableDisplayIsReportedNotFatal) {
    TraceLog log;
    ScopedEnv display("DISPLAY", ":99.0");
    auto streamer = initialisedStreamer();
    EXPECT_EQ(streamer->screenCount(), 0);
    EXPECT_TRUE(log.contains("cannot connect to X display :99.0"));
}

}  // namespace
