// A streamer pointed at loopback ports unique to each test, over a test
// screen with known content.
#pragma once

#include "StreamerIntf.h"
#include "TestScreen.h"

#include <gtest/gtest.h>

#include <memory>

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kYellow{255, 255, 0},
    kMagenta{255, 0, 255}, kCyan{0, 255, 255};
// Each of the two test monitors.
constexpr int kMonitorWidth = 640, kMonitorHeight = 360;

class StreamFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Fills monitor 0 with red, green, blue and white quadrants.
    void paintQuadrants(int monitor = 0);
    void paintMonitor(int monitor, Rgb colour);
    void useSettings(int width, int height, int framerate = 30);
    int startStreaming();

    TestScreen screen_;
    std::unique_ptr<StreamerIntf> streamer_;
    _EncoderSettings settings_{30, 320, 180, 0, 23, 4000};
    uint16_t videoPort_ = 0, audioPort_ = 0;
};
