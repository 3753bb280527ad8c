/*
 * Prepares each test a streamer with its own ports over two side-by-side monitors, not yet
 * started: the test paints, adjusts settings_, then calls startStreaming, and TearDown stops the
 * stream.
 */
#include "StreamFixture.h"

namespace {

uint16_t nextPort = 22000;

}  // namespace

void StreamFixture::SetUp() {
    ASSERT_TRUE(screen_.valid());
    // Video and audio ports apart, so neither lands on the other's RTCP port.
    videoPort_ = nextPort;
    audioPort_ = uint16_t(nextPort + 2);
    // The first test gets 22000 and 22002, the next 22010 and 22012.
    nextPort = uint16_t(nextPort + 10);
    // The last pixel of monitor 1, (1279, 359), away from the quadrants' middles.
    screen_.movePointer(2 * kMonitorWidth - 1, kMonitorHeight - 1);
    streamer_.reset(createStreamer());
    streamer_->init();
    ASSERT_EQ(streamer_->screenCount(), 2);
    streamer_->setAudioDevice(kAudioNone);
}

void StreamFixture::TearDown() {
    // Runs even when an assertion in SetUp failed before streamer_ was created.
    if (streamer_)
        streamer_->stop();
}

void StreamFixture::paintQuadrants(int monitor) {
    int x = monitor * kMonitorWidth, w = kMonitorWidth / 2, h = kMonitorHeight / 2;
    screen_.fill(x, 0, w, h, kRed);
    screen_.fill(x + w, 0, w, h, kGreen);
    screen_.fill(x, h, w, h, kBlue);
    screen_.fill(x + w, h, w, h, kWhite);
}

void StreamFixture::paintMonitor(int monitor, Rgb colour) {
    screen_.fill(monitor * kMonitorWidth, 0, kMonitorWidth, kMonitorHeight, colour);
}

void StreamFixture::useSettings(int width, int height, int framerate) {
    settings_.width = width;
    settings_.height = height;
    settings_.framerate = framerate;
    streamer_->setEncoderSettings(&settings_);
}

int StreamFixture::startStreaming() {
    // Tests may assign settings_ directly, without useSettings, so hand it over here too.
    streamer_->setEncoderSettings(&settings_);
    streamer_->setDestination("127.0.0.1", videoPort_, audioPort_);
    return streamer_->start();
}
