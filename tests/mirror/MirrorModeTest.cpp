// Mirror modes read from the settings file in the current directory.
#include "EngineFixture.h"
#include "Logbook.h"
#include "RecordingNotify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The sections differ in framerate, preset, rf and maxbitrate, so values read from the wrong one
// fail the comparison. The expected settings in the tests below repeat these numbers and must
// change with them.
const char kGoodFile[] = R"([General]
framerate=25
preset=faster
rf=21
maxbitrate=5000
width=1600
height=900

[Screensharing]
framerate = 15
preset = veryfast
rf = 20
maxbitrate = 4000
width = 1920
height = 1080

[RealtimeVideo]
framerate=30
preset=superfast
rf=23
maxbitrate=8000
width=1920
height=1080

[Performance]
framerate=60
preset=Medium
rf=25
maxbitrate=6000
width=1280
height=720
)";

// A field added to the struct has to be added here too, or the tests will not notice when it
// differs.
bool operator==(const _EncoderSettings& a, const _EncoderSettings& b) {
    return a.framerate == b.framerate && a.width == b.width && a.height == b.height && a.preset == b.preset &&
           a.rf == b.rf && a.maxbitrate == b.maxbitrate;
}

class MirrorModeTest : public EngineFixture {
protected:
    void SetUp() override { startEngine(kGoodFile, notify); }

    RecordingNotify notify;
};

TEST_F(MirrorModeTest, RealtimeVideoStoresItsValuesAndModeCode2) {
    ASSERT_EQ(steward->setMirrorMode(2), 0);
    // The initialiser runs framerate, width, height, preset, rf, maxbitrate, which is not the
    // order of the keys in the file; superfast is stored as 1.
    EXPECT_TRUE(steward->encoderSettings() == (_EncoderSettings{30, 1920, 1080, 1, 23, 8000}));
    EXPECT_EQ(steward->modeCode(), 2);
}

TEST_F(MirrorModeTest, EachModeReadsItsSectionAndSetsItsCode) {
    // All cases run on one engine, so their order counts: mode 0 comes right after mode 2 and
    // expects the 2 left by it. Placed after mode 3 it would find 0.
    struct Case {
        int mode;
        _EncoderSettings settings;
        int modeCode;
    } cases[] = {
        {1, {15, 1920, 1080, 2, 20, 4000}, 0},  // spaces around values are trimmed
        {3, {60, 1280, 720, 4, 25, 6000}, 0},   // "Medium" is not "medium": 4
        {2, {30, 1920, 1080, 1, 23, 8000}, 2},
        {0, {25, 1600, 900, 3, 21, 5000}, 2},  // General leaves the code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(steward->setMirrorMode(c.mode), 0);
        EXPECT_TRUE(steward->encoderSettings() == c.settings);
        EXPECT_EQ(steward->modeCode(), c.modeCode);
    }
}

// What the settings window shows beside each mode: the values setMirrorMode
// would use, read without changing the mode in force.
TEST_F(MirrorModeTest, ModeSettingsTellAModesValuesAndChangeNothing) {
    // Mode 2 is put in force first because its settings and its code differ from those of modes 1
    // and 3; had modeSettings switched the mode, the checks below would see it.
    ASSERT_EQ(steward->setMirrorMode(2), 0);
    _EncoderSettings told{};
    ASSERT_EQ(steward->modeSettings(1, &told), 0);
    EXPECT_TRUE(told == (_EncoderSettings{15, 1920, 1080, 2, 20, 4000}));
    ASSERT_EQ(steward->modeSettings(3, &told), 0);
    EXPECT_TRUE(told == (_EncoderSettings{60, 1280, 720, 4, 25, 6000}));
    EXPECT_TRUE(steward->encoderSettings() == (_EncoderSettings{30, 1920, 1080, 1, 23, 8000}));
    EXPECT_EQ(steward->modeCode(), 2);

    EXPECT_EQ(steward->modeSettings(7, &told), -1);
    EXPECT_EQ(steward->modeSettings(1, nullptr), -1);
    // Mode 1 was told a moment ago, so the failure without the file shows that each call reads it
    // afresh. The struct must still hold mode 3's values, the last ones told successfully.
    std::remove("TaviClient.ini");
    EXPECT_EQ(steward->modeSettings(1, &told), -1);
    EXPECT_TRUE(told == (_EncoderSettings{60, 1280, 720, 4, 25, 6000}));  // left as it was
}

TEST_F(MirrorModeTest, PresetNamesMapToTheirNumbers) {
    // The position in the array is the expected number: ultrafast is 0, medium 5, placebo 9.
    const char* names[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                           "medium",    "slow",      "slower",   "veryslow", "placebo"};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(names[i]);
        writeSettings(std::string("[RealtimeVideo]\nframerate=30\npreset=") + names[i] +
                      "\nrf=23\nmaxbitrate=8000\nwidth=640\nheight=360\n");
        ASSERT_EQ(steward->setMirrorMode(2), 0);
        EXPECT_EQ(steward->encoderSettings().preset, i);
    }
}

TEST_F(MirrorModeTest, ValuesBeyondWhatTheEncoderAndTheReceiverTakeAreClampedAndTraced) {
    // The relative names put both the configuration and the log in the scratch directory that
    // startEngine made current. The pattern writes the bare message, and logging has to be set up
    // before the first case so that its trace is caught.
    std::ofstream("log.properties") << "log4cplus.logger.tavi_cm=INFO, out\n"
                                       "log4cplus.appender.out=log4cplus::FileAppender\n"
                                       "log4cplus.appender.out.File=tavi_cm.log\n"
                                       "log4cplus.appender.out.layout=log4cplus::PatternLayout\n"
                                       "log4cplus.appender.out.layout.ConversionPattern=%m%n\n";
    ASSERT_EQ(logModuleInitByConfigFile("log.properties", "tavi_cm"), 0);
    // Each case changes one line of an otherwise valid section. Values exactly at a limit, such as
    // width=4096, pass untraced, and so do framerate=0 and width=-1, which keep their special
    // meanings instead of being raised to a minimum.
    struct Case {
        const char* line;
        _EncoderSettings settings;  // framerate, width, height, preset, rf, maxbitrate
        const char* traced;         // null: nothing clamped
    } cases[] = {
        {"framerate=100000",
         {60, 1920, 1080, 1, 23, 8000},
         "framerate=100000 is beyond what the encoder and the receiver take: 60 used"},
        {"width=20000",
         {30, 4096, 1080, 1, 23, 8000},
         "width=20000 is beyond what the encoder and the receiver take: 4096 used"},
        {"height=9", {30, 1920, 16, 1, 23, 8000}, "height=9 is beyond what the encoder and the receiver take: 16 used"},
        {"rf=99", {30, 1920, 1080, 1, 51, 8000}, "rf=99 is beyond what the encoder and the receiver take: 51 used"},
        {"maxbitrate=900000",
         {30, 1920, 1080, 1, 23, 100000},
         "maxbitrate=900000 is beyond what the encoder and the receiver take: 100000 used"},
        {"width=4096", {30, 4096, 1080, 1, 23, 8000}, nullptr},
        {"framerate=60", {60, 1920, 1080, 1, 23, 8000}, nullptr},
        {"framerate=0", {0, 1920, 1080, 1, 23, 8000}, nullptr},  // the media library's default
        {"width=-1", {30, -1, 1080, 1, 23, 8000}, nullptr},      // as captured
    };
    const std::string base[] = {"framerate=30",    "preset=superfast", "rf=23",
                                "maxbitrate=8000", "width=1920",       "height=1080"};
    int clamped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find('='));
        std::string section = "[RealtimeVideo]\n";
        // Swaps the case's line in for the base line with the same key: for "width=20000" the
        // first six characters are compared with "width=". Appending it instead would make a
        // duplicate key, and the whole file would be refused.
        for (const std::string& line : base)
            section += (line.compare(0, key.size() + 1, key + "=") == 0 ? std::string(c.line) : line) + "\n";
        writeSettings(section);
        ASSERT_EQ(steward->setMirrorMode(2), 0);
        EXPECT_TRUE(steward->encoderSettings() == c.settings);
        // Adds one for each case that expects a trace, five in all.
        clamped += c.traced != nullptr;
    }
    logFlush();
    std::stringstream read;
    read << std::ifstream("tavi_cm.log").rdbuf();
    const std::string log = read.str();
    int traced = 0;
    for (auto at = log.find("is beyond what"); at != std::string::npos; at = log.find("is beyond what", at + 1))
        ++traced;
    // The count catches what the search for each text below cannot: a trace for a value within the
    // limits, or the same clamp traced twice.
    EXPECT_EQ(traced, clamped) << log;
    for (const Case& c : cases) {
        if (c.traced) {
            EXPECT_NE(log.find(std::string("TaviClient.ini [RealtimeVideo] ") + c.traced), std::string::npos) << c.line;
        }
    }
}

TEST_F(MirrorModeTest, ModesOutsideTheTableChangeNothing) {
    ASSERT_EQ(steward->setMirrorMode(2), 0);
    // One far above the highest mode, 3, one just above it and one just below the lowest, 0.
    for (int mode : {7, 4, -1}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(steward->setMirrorMode(mode), -1);
        EXPECT_TRUE(steward->encoderSettings() == (_EncoderSettings{30, 1920, 1080, 1, 23, 8000}));
        EXPECT_EQ(steward->modeCode(), 2);
    }
}

TEST_F(MirrorModeTest, BrokenFilesAreRefusedAndChangeNothing) {
    ASSERT_EQ(steward->setMirrorMode(2), 0);
    const _EncoderSettings before = steward->encoderSettings();
    // Five of the six keys; height is left out so that each case can supply it, spoil it or omit
    // it, leaving one defect per file.
    const std::string good = "framerate=10\npreset=fast\nrf=20\nmaxbitrate=1000\nwidth=640\n";
    // Mode 1 reads [Screensharing], so a complete [General] does not stand in for it. A height of
    // 99999999999 does not fit a 32-bit integer and is refused, unlike the readable but excessive
    // values that are clamped.
    struct Case {
        const char* what;
        std::string text;  // "<none>": no file at all
    } cases[] = {
        {"no file", "<none>"},
        {"section missing", "[General]\n" + good + "height=360\n"},
        {"key missing", "[Screensharing]\n" + good},
        {"not an integer", "[Screensharing]\n" + good + "height=360px\n"},
        {"empty value", "[Screensharing]\n" + good + "height=\n"},
        {"too large", "[Screensharing]\n" + good + "height=99999999999\n"},
        {"unmatched bracket", "[Screensharing\n" + good + "height=360\n"},
        {"duplicate key", "[Screensharing]\n" + good + "height=360\nheight=480\n"},
        {"duplicate section", "[Screensharing]\n" + good + "height=360\n[Screensharing]\nrf=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the "no file" case would still find the file written by SetUp.
        std::remove("TaviClient.ini");
        if (c.text != "<none>")
            writeSettings(c.text);
        EXPECT_EQ(steward->setMirrorMode(1), -1);
        EXPECT_TRUE(steward->encoderSettings() == before);
        // A successful switch to mode 1 would have set the code to 0.
        EXPECT_EQ(steward->modeCode(), 2);
    }
}

TEST_F(MirrorModeTest, ShippedFileHasEveryModeWithUsableSettings) {
    const std::string shipped = settingsFrom(TAVI_SHIPPED_SETTINGS);
    // settingsFrom returns an empty string for a file it cannot open, so a wrong path stops the
    // test here instead of showing up as a refused mode.
    ASSERT_FALSE(shipped.empty());
    writeSettings(shipped);
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(steward->setMirrorMode(mode), 0);
        // Zero or less would leave the value to the media library's fall-back.
        const _EncoderSettings settings = steward->encoderSettings();
        EXPECT_GT(settings.framerate, 0);
        EXPECT_GT(settings.width, 0);
        EXPECT_GT(settings.height, 0);
        EXPECT_GT(settings.rf, 0);
        EXPECT_GT(settings.maxbitrate, 0);
    }
}

// The fixture never logs in, so there is neither a receiver nor a call. Stopping then counts as
// success, while the other three requests fail.
TEST_F(MirrorModeTest, FullscreenWithoutACallSendsNothing) {
    EXPECT_EQ(steward->requestFullscreen(), -1);
    EXPECT_EQ(steward->exitFullscreen(), -1);
    EXPECT_EQ(steward->startMirror(), -1);
    EXPECT_EQ(steward->stopMirror(), 0);
}

TEST_F(MirrorModeTest, MalformedAddressesAreRefusedBeforeConnecting) {
    // Too few parts, too many, a part above 255, a host name, and stray characters before or
    // after: the whole string has to be a dotted IPv4 address.
    for (const char* ip : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "host.example", " 192.0.2.11", "192.0.2.11x"}) {
        SCOPED_TRACE(ip);
        EXPECT_EQ(steward->login(ip, 8080), -1);
    }
    EXPECT_EQ(steward->login(nullptr, 8080), -1);
}

}  // namespace
