// Video on the wire and on the receiving side.
#include "RtpProbe.h"
#include "StreamDecoder.h"
#include "StreamFixture.h"
#include "Streamer.h"
#include "StreamerTrace.h"
#include "VideoEncoder.h"
#include "VideoPipeline.h"
#include "x11/ScreenCapture.h"

#include <dirent.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 5000ms;  // generous: the test machine may be loaded

// Samples the middle of each quadrant of a picture of the whole monitor.
void expectQuadrants(const Picture& picture) {
    int w = picture.width, h = picture.height;
    EXPECT_TRUE(near(picture.at(w / 4, h / 4), kRed));
    EXPECT_TRUE(near(picture.at(3 * w / 4, h / 4), kGreen));
    EXPECT_TRUE(near(picture.at(w / 4, 3 * h / 4), kBlue));
    EXPECT_TRUE(near(picture.at(3 * w / 4, 3 * h / 4), kWhite));
}

constexpr int kIdr = 5, kSps = 7, kPps = 8;

bool hasNal(const RtpPacket& packet, int type) {
    return std::find(packet.nalTypes.begin(), packet.nalTypes.end(), type) != packet.nalTypes.end();
}

// How often the video thread has gone to sleep and woken again.
long videoThreadWakeUps() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    long total = 0;
    while (dirent* task = readdir(tasks)) {
        std::string path = std::string("/proc/self/task/") + task->d_name;
        std::string name;
        std::getline(std::ifstream(path + "/comm"), name);
        if (name != streamer::VideoPipeline::kThreadName)
            continue;
        std::ifstream status(path + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    closedir(tasks);
    return total;
}

class Stream : public StreamFixture {};

TEST_F(Stream, ReceiverSeesTheScreenAtTheChosenSizeAndItsChanges) {
    paintQuadrants();
    useSettings(320, 180);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_TRUE(decoder.valid());
    ASSERT_EQ(startStreaming(), 0);
    EXPECT_EQ(streamer_->isRunning(), 1);

    Picture picture;
    ASSERT_TRUE(decoder.waitForColour(80, 45, kRed, kPatience, &picture));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 180);
    expectQuadrants(picture);

    paintMonitor(0, kYellow);
    EXPECT_TRUE(decoder.waitForColour(160, 90, kYellow, kPatience));
}

TEST_F(Stream, ZeroSettingsStreamTheMonitorsOwnSize) {
    paintQuadrants();
    settings_ = {0, 0, 0, 0, 0, 0};
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    Picture picture;
    ASSERT_TRUE(decoder.waitForColour(160, 90, kRed, kPatience, &picture));
    EXPECT_EQ(picture.width, kMonitorWidth);
    EXPECT_EQ(picture.height, kMonitorHeight);
    expectQuadrants(picture);
}

TEST_F(Stream, PointerIsDrawnIntoThePicture) {
    paintMonitor(0, kWhite);
    useSettings(kMonitorWidth, kMonitorHeight);
    // The X server's default pointer is dark where its hot spot is.
    screen_.movePointer(kMonitorWidth / 2, kMonitorHeight / 2);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    Picture picture;
    ASSERT_TRUE(decoder.waitForColour(20, 20, kWhite, kPatience, &picture));
    int dark = 0;
    for (int y = kMonitorHeight / 2 - 8; y < kMonitorHeight / 2 + 8; ++y)
        for (int x = kMonitorWidth / 2 - 8; x < kMonitorWidth / 2 + 8; ++x)
            dark += !near(picture.at(x, y), kWhite, 60);
    EXPECT_GT(dark, 10);
}

TEST_F(Stream, ScreenAndSettingsChangeWhileRunning) {
    paintQuadrants();
    paintMonitor(1, kMagenta);
    useSettings(320, 180);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_TRUE(decoder.waitForColour(80, 45, kRed, kPatience));

    ASSERT_EQ(streamer_->setScreen(1), 0);
    EXPECT_TRUE(decoder.waitForColour(80, 45, kMagenta, kPatience));

    useSettings(480, 270, 15);
    Picture picture;
    ASSERT_TRUE(decoder.nextPicture(picture, kPatience));
    for (int i = 0; i < 50 && picture.width != 480; ++i)
        ASSERT_TRUE(decoder.nextPicture(picture, kPatience));
    EXPECT_EQ(picture.width, 480);
    EXPECT_EQ(picture.height, 270);

    // Quality and rate only: the running encoder follows, pictures go on.
    settings_.rf = 35;
    settings_.maxbitrate = 500;
    streamer_->setEncoderSettings(&settings_);
    paintMonitor(1, kCyan);
    EXPECT_TRUE(decoder.waitForColour(240, 135, kCyan, kPatience));

    // A size the encoder refuses: the stream goes on as it was.
    useSettings(20000, 20000);
    paintMonitor(1, kYellow);
    ASSERT_TRUE(decoder.waitForColour(240, 135, kYellow, kPatience, &picture));
    EXPECT_EQ(picture.width, 480);
    EXPECT_EQ(streamer_->isRunning(), 1);
}

TEST_F(Stream, KeyFrameWithParameterSetsFollowsARequestWithinTwoFrames) {
    paintQuadrants();
    RtpProbe probe(videoPort_);
    ASSERT_EQ(startStreaming(), 0);
    // Past the opening key frame.
    int frames = 0;
    auto opening = probe.collect(kPatience, [&](const RtpPacket& p) { return p.marker && ++frames == 15; });
    ASSERT_EQ(frames, 15);
    for (const RtpPacket& packet : opening) {
        EXPECT_EQ(packet.payloadType, 96);
        EXPECT_LE(packet.size, 1200u);
    }

    probe.drain();
    streamer_->requestIFrame();
    auto after = probe.collect(kPatience, [](const RtpPacket& p) { return hasNal(p, kIdr); });
    ASSERT_FALSE(after.empty());
    ASSERT_TRUE(hasNal(after.back(), kIdr));
    EXPECT_LE(frameCount(after), 2u);

    std::vector<int> keyFrameNals;
    for (const RtpPacket& packet : after)
        if (packet.timestamp == after.back().timestamp)
            keyFrameNals.insert(keyFrameNals.end(), packet.nalTypes.begin(), packet.nalTypes.end());
    auto position = [&](int type) { return std::find(keyFrameNals.begin(), keyFrameNals.end(), type); };
    EXPECT_LT(position(kSps), position(kIdr));
    EXPECT_LT(position(kPps), position(kIdr));
}

TEST_F(Stream, LateReceiverDecodesAfterOneKeyFrameRequest) {
    paintQuadrants();
    {
        // Joins only once the opening key frame has gone by.
        RtpProbe probe(videoPort_);
        ASSERT_EQ(startStreaming(), 0);
        bool keyFrameSeen = false;
        probe.collect(kPatience, [&](const RtpPacket& p) {
            keyFrameSeen = keyFrameSeen || hasNal(p, kIdr);
            return keyFrameSeen && p.marker;
        });
        ASSERT_TRUE(keyFrameSeen);
    }

    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_TRUE(decoder.valid());
    Picture picture;
    // Only P-frames until asked: nothing decodes.
    EXPECT_FALSE(decoder.nextPicture(picture, 700ms));
    streamer_->requestIFrame();
    ASSERT_TRUE(decoder.waitForColour(80, 45, kRed, kPatience, &picture));
    expectQuadrants(picture);
}

TEST_F(Stream, ChangeDrivenCaptureIsQuietOnAStaticScreenAndFollowsAChangeAtOnce) {
    paintQuadrants();
    streamer_->setVideoMode(true);
    RtpProbe probe(videoPort_);
    ASSERT_EQ(startStreaming(), 0);
    probe.collect(1000ms);

    // One frame a second keeps a static stream alive; nothing more.
    auto quiet = probe.collect(2000ms);
    EXPECT_LE(frameCount(quiet), 4u);
    EXPECT_GE(frameCount(quiet), 1u);

    // Right after a keep-alive frame the next one is a second away: a frame
    // well before that is the change's.
    auto frameEnd = [](const RtpPacket& p) { return p.marker; };
    probe.collect(kPatience, frameEnd);
    paintMonitor(0, kYellow);
    auto changedAt = std::chrono::steady_clock::now();
    ASSERT_FALSE(probe.collect(kPatience, frameEnd).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - changedAt, 500ms);

    // Back to constant rate while running.
    streamer_->setVideoMode(false);
    probe.drain();
    EXPECT_GE(frameCount(probe.collect(1000ms)), 15u);
}

TEST_F(Stream, ChangeDrivenStreamSleepsOnAStillScreenAndAnswersAKeyFrameRequestAtOnce) {
    paintQuadrants();
    streamer_->setVideoMode(true);
    RtpProbe probe(videoPort_);
    ASSERT_EQ(startStreaming(), 0);
    auto frameEnd = [](const RtpPacket& p) { return p.marker; };
    // The opening frame, then the first of the frames a second apart.
    ASSERT_FALSE(probe.collect(kPatience, frameEnd).empty());
    ASSERT_FALSE(probe.collect(kPatience, frameEnd).empty());

    // Over the next three idle frames the video thread has nothing to do but
    // send them: a few waits for the X server and the encoder each (about
    // eight), where looking for key-frame requests on a timer woke it twenty
    // times a second besides.
    long before = videoThreadWakeUps();
    ASSERT_GE(before, 0);
    for (int idleFrame = 0; idleFrame < 3; ++idleFrame)
        ASSERT_EQ(frameCount(probe.collect(kPatience, frameEnd)), 1u);
    EXPECT_LE(videoThreadWakeUps() - before, 3 * 12);

    // Asked right after an idle frame, the key frame is the next frame, sent
    // long before the next idle one would be (by the sender's own clock).
    auto idle = probe.collect(kPatience, frameEnd);
    ASSERT_FALSE(idle.empty());
    streamer_->requestIFrame();
    auto after = probe.collect(kPatience, [](const RtpPacket& p) { return hasNal(p, kIdr); });
    ASSERT_FALSE(after.empty());
    ASSERT_TRUE(hasNal(after.back(), kIdr));
    EXPECT_EQ(frameCount(after), 1u);
    EXPECT_LT(after.back().timestamp - idle.back().timestamp, 90000u / 2);
}

// Unchanged frames go out at the rate as skip frames of a few dozen bytes,
// with the pointer in the picture: one that stays where it is changes nothing.
TEST_F(Stream, AStillScreenStreamsSkipFramesAtTheRate) {
    std::vector<std::string> traces;
    std::mutex tracesLock;
    streamer::installTraceFun([&](unsigned int, const char* source, char* text) {
        std::lock_guard<std::mutex> lock(tracesLock);
        if (std::string(source) == "encoder")
            traces.push_back(text);
    });
    streamer_ = std::make_unique<streamer::Streamer>();
    streamer_->init();
    streamer_->setAudioDevice(kAudioNone);
    paintQuadrants();
    screen_.movePointer(kMonitorWidth / 2, kMonitorHeight / 2);
    RtpProbe probe(videoPort_);
    ASSERT_EQ(startStreaming(), 0);
    int frames = 0;
    probe.collect(kPatience, [&](const RtpPacket& p) { return p.marker && ++frames == 40; });
    ASSERT_EQ(frames, 40);
    streamer_.reset();
    streamer::installTraceFun(nullptr);

    long long sent = 0, skipped = 0;
    for (const std::string& line : traces)
        std::sscanf(line.c_str(), "%lld frames sent, %lld of them skip frames", &sent, &skipped);
    EXPECT_GE(sent, 40);
    // All but the key frame and the refinement after the pointer was drawn.
    EXPECT_GE(skipped, sent - 8);
}

namespace {

// Every one of count pictures shows colour in the middle: the stream goes on
// at its rate and keeps what it is held at.
void expectPicturesStay(StreamDecoder& decoder, Rgb colour, int count) {
    for (int i = 0; i < count; ++i) {
        Picture picture;
        ASSERT_TRUE(decoder.nextPicture(picture, kPatience));
        ASSERT_TRUE(near(picture.at(160, 90), colour)) << "picture " << i;
    }
}

}  // namespace

TEST_F(Stream, PauseKeepsThePictureBlankShowsBlackAndResumeFollowsTheScreenAgain) {
    constexpr Rgb kBlack{0, 0, 0};
    paintMonitor(0, kRed);
    useSettings(320, 180);
    EXPECT_EQ(streamer_->setHold(kHoldPause), 0);  // no stream yet: nothing to hold
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_TRUE(decoder.waitForColour(160, 90, kRed, kPatience));

    // The video thread takes the hold before it grabs again, so no frame
    // grabbed after the paint shows it.
    ASSERT_EQ(streamer_->setHold(kHoldPause), 0);
    paintMonitor(0, kYellow);
    expectPicturesStay(decoder, kRed, 30);
    streamer_->requestIFrame();  // a receiver joining gets the held picture
    expectPicturesStay(decoder, kRed, 10);

    ASSERT_EQ(streamer_->setHold(kHoldBlank), 0);
    ASSERT_TRUE(decoder.waitForColour(160, 90, kBlack, kPatience));
    paintMonitor(0, kGreen);
    expectPicturesStay(decoder, kBlack, 30);

    ASSERT_EQ(streamer_->setHold(kHoldNone), 0);
    EXPECT_TRUE(decoder.waitForColour(160, 90, kGreen, kPatience));
    paintMonitor(0, kBlue);
    EXPECT_TRUE(decoder.waitForColour(160, 90, kBlue, kPatience));
    EXPECT_EQ(streamer_->setHold(3), -1);
    EXPECT_EQ(streamer_->isRunning(), 1);
}

// While held the encoder works only for the black picture and a requested
// key frame: the rest go out as skip frames.
TEST_F(Stream, HeldStreamSendsSkipFrames) {
    std::vector<std::string> traces;
    std::mutex tracesLock;
    streamer::installTraceFun([&](unsigned int, const char* source, char* text) {
        std::lock_guard<std::mutex> lock(tracesLock);
        if (std::string(source) == "encoder")
            traces.push_back(text);
    });
    streamer_ = std::make_unique<streamer::Streamer>();
    streamer_->init();
    streamer_->setAudioDevice(kAudioNone);
    paintQuadrants();
    RtpProbe probe(videoPort_);
    ASSERT_EQ(startStreaming(), 0);
    int frames = 0;
    probe.collect(kPatience, [&](const RtpPacket& p) { return p.marker && ++frames == 1; });
    ASSERT_EQ(frames, 1);
    ASSERT_EQ(streamer_->setHold(kHoldBlank), 0);
    // A screen that changes all the time would otherwise be encoded frame by frame.
    int held = 0;
    probe.collect(kPatience, [&](const RtpPacket& p) {
        if (p.marker)
            paintMonitor(0, held % 2 ? kYellow : kCyan);
        return p.marker && ++held == 40;
    });
    ASSERT_EQ(held, 40);
    streamer_.reset();
    streamer::installTraceFun(nullptr);

    long long sent = 0, skipped = 0;
    for (const std::string& line : traces)
        std::sscanf(line.c_str(), "%lld frames sent, %lld of them skip frames", &sent, &skipped);
    EXPECT_GE(sent, 41);
    // The first picture, what was in flight when the hold came, the black one.
    EXPECT_GE(skipped, sent - 4);
}

TEST_F(Stream, StopEndsAllPacketsAndStartWorksAgain) {
    paintQuadrants();
    RtpProbe probe(videoPort_);
    ASSERT_EQ(startStreaming(), 0);
    EXPECT_FALSE(probe.collect(kPatience, [](const RtpPacket&) { return true; }).empty());

    streamer_->stop();
    EXPECT_EQ(streamer_->isRunning(), 0);
    probe.drain();
    EXPECT_TRUE(probe.collect(700ms).empty());
    streamer_->stop();  // a second stop is harmless

    ASSERT_EQ(streamer_->start(), 0);
    EXPECT_EQ(streamer_->isRunning(), 1);
    auto again = probe.collect(kPatience, [](const RtpPacket& p) { return hasNal(p, kIdr); });
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(hasNal(again.back(), kIdr));
}

TEST_F(Stream, BadDestinationsAreRefusedAndLeaveTheObjectUsable) {
    struct Case {
        const char* ip;
        uint16_t video, audio;
    } cases[] = {{nullptr, 23000, 23002},   {"", 23000, 23002},          {"localhost", 23000, 23002},
                 {"127.0.0", 23000, 23002}, {"256.0.0.1", 23000, 23002}, {"127.0.0.1 ", 23000, 23002},
                 {"127.0.0.1", 0, 23002},   {"127.0.0.1", 23000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip ? c.ip : "(null)");
        streamer_->setDestination(c.ip, c.video, c.audio);
        EXPECT_LT(streamer_->start(), 0);
        EXPECT_EQ(streamer_->isRunning(), 0);
    }
    EXPECT_EQ(startStreaming(), 0);
    EXPECT_EQ(streamer_->isRunning(), 1);
}

TEST_F(Stream, EncoderThatCannotOpenFailsTheStart) {
    // Beyond H.264's largest picture.
    useSettings(20000, 20000);
    EXPECT_LT(startStreaming(), 0);
    EXPECT_EQ(streamer_->isRunning(), 0);
    useSettings(320, 180);
    EXPECT_EQ(startStreaming(), 0);
}

TEST_F(Stream, EncoderThatCannotOpenAgainStopsTheStreamCleanly) {
    // The library's parts as linked into this test, so that the encoder's
    // seam reaches the streamer, and its traces come here.
    std::vector<std::string> traces;
    std::mutex tracesLock;
    std::condition_variable traced;
    streamer::installTraceFun([&](unsigned int, const char*, char* text) {
        {
            std::lock_guard<std::mutex> lock(tracesLock);
            traces.push_back(text);
        }
        traced.notify_all();
    });
    streamer_ = std::make_unique<streamer::Streamer>();
    streamer_->init();
    streamer_->setAudioDevice(kAudioNone);
    RtpProbe probe(videoPort_);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_FALSE(probe.collect(kPatience, [](const RtpPacket&) { return true; }).empty());

    // Neither the new size nor, after it, the old one opens any more.
    streamer::VideoEncoder::setOpenCheck([](const streamer::VideoFormat&) { return false; });
    useSettings(640, 360);
    {
        std::unique_lock<std::mutex> lock(tracesLock);
        EXPECT_TRUE(traced.wait_for(lock, kPatience, [&] {
            return std::find(traces.begin(), traces.end(),
                             "the previous encoder does not open again either, the stream stops") != traces.end();
        }));
    }
    streamer::VideoEncoder::setOpenCheck(nullptr);
    EXPECT_EQ(streamer_->isRunning(), 0);
    probe.drain();
    EXPECT_TRUE(probe.collect(700ms).empty());

    streamer_->stop();
    ASSERT_EQ(startStreaming(), 0);
    EXPECT_EQ(streamer_->isRunning(), 1);
    EXPECT_FALSE(probe.collect(kPatience, [](const RtpPacket&) { return true; }).empty());
    streamer_.reset();
    streamer::installTraceFun(nullptr);
}

TEST_F(Stream, DisplayChangeKeepsTheStreamOnTheNewGeometry) {
    paintQuadrants();
    paintMonitor(1, kMagenta);
    settings_ = {30, 0, 0, 0, 23, 4000};
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(streamer_->setScreen(1), 0);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_TRUE(decoder.waitForColour(100, 100, kMagenta, kPatience));

    // Monitor 1 shrinks to its left half.
    ASSERT_EQ(std::system("xrandr --delmonitor TAVI-1 && xrandr --setmonitor TAVI-1 320/80x360/90+640+0 none"), 0);
    streamer_->onDisplayChange(&settings_);
    Picture picture;
    for (int i = 0; i < 100 && picture.width != 320; ++i)
        ASSERT_TRUE(decoder.nextPicture(picture, kPatience));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 360);
    EXPECT_TRUE(near(picture.at(160, 180), kMagenta));

    // Monitor 1 goes away: the stream goes on from monitor 0.
    ASSERT_EQ(std::system("xrandr --delmonitor TAVI-1"), 0);
    streamer_->onDisplayChange(&settings_);
    EXPECT_EQ(streamer_->screenCount(), 1);
    EXPECT_TRUE(decoder.waitForColour(160, 90, kRed, kPatience, &picture));
    EXPECT_EQ(picture.width, kMonitorWidth);
    EXPECT_EQ(streamer_->isRunning(), 1);

    EXPECT_EQ(std::system("xrandr --setmonitor TAVI-1 640/160x360/90+640+0 none"), 0);
}

}  // namespace

// Only what changed is grabbed and converted again, into a picture kept
// between frames: changes in several places, some within one frame, some
// smaller than a chroma block or at odd places, and a pointer that moves
// away, must all reach the picture, with nothing left behind or smeared into
// the rest. At the screen's size and scaled (by two, and by a factor that
// mixes neighbouring pixels); and again with the screen grabbed a band of
// rows at a time, as large screens are, in bands that cut across the cells.
struct PictureCase {
    int width, height;
    bool inBands;
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height << (c.inBands ? " in bands" : "");
}

class PartialChanges : public StreamFixture, public ::testing::WithParamInterface<PictureCase> {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        if (!GetParam().inBands)
            return;
        // The library's parts as linked into this test, so that the band
        // size reaches the capture.
        streamer::ScreenCapture::setBandBytes(kMonitorWidth * 4 * 40);
        streamer_ = std::make_unique<streamer::Streamer>();
        streamer_->init();
        streamer_->setAudioDevice(kAudioNone);
    }
    void TearDown() override {
        StreamFixture::TearDown();
        streamer_.reset();
        streamer::ScreenCapture::setBandBytes(0);
    }
};

constexpr int kGridColumns = 8, kGridRows = 4;
constexpr int kCellWidth = kMonitorWidth / kGridColumns, kCellHeight = kMonitorHeight / kGridRows;

Rgb cellColour(int round, int column, int row) {
    const Rgb palette[] = {kRed, kGreen, kBlue, kWhite, kYellow, kMagenta, kCyan};
    return palette[(column * 3 + row * 5 + round) % 7];
}

struct Spot {
    int x, y;  // on the monitor
    Rgb colour;
};

// Every spot at its colour in one picture; the mismatches of the last picture
// seen when none came within the time.
std::string waitForSpots(StreamDecoder& decoder, const std::vector<Spot>& spots, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string wrong = "no picture";
    Picture picture;
    while (std::chrono::steady_clock::now() < deadline && decoder.nextPicture(picture, limit)) {
        wrong.clear();
        for (const Spot& spot : spots) {
            int x = spot.x * picture.width / kMonitorWidth, y = spot.y * picture.height / kMonitorHeight;
            if (!near(picture.at(x, y), spot.colour))
                wrong += " (" + std::to_string(spot.x) + "," + std::to_string(spot.y) + ")";
        }
        if (wrong.empty())
            return wrong;
    }
    return wrong;
}

TEST_P(PartialChanges, ReachThePictureAndNothingElseChanges) {
    useSettings(GetParam().width, GetParam().height);
    std::vector<std::vector<Rgb>> colours(kGridRows, std::vector<Rgb>(kGridColumns));
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column) {
            colours[row][column] = cellColour(0, column, row);
            screen_.fill(column * kCellWidth, row * kCellHeight, kCellWidth, kCellHeight, colours[row][column]);
        }
    // Over a cell that never changes, so only the pointer's leaving changes it.
    constexpr int kPointerColumn = 7, kPointerRow = 1;
    screen_.movePointer(kPointerColumn * kCellWidth + kCellWidth / 2, kPointerRow * kCellHeight + kCellHeight / 2);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);

    constexpr int kSquare = 17;
    std::vector<Spot> squares;  // the middles of the small squares still on screen
    for (int round = 1; round <= 4; ++round) {
        // Three cells in different rows, and a small square at an odd place.
        for (int change = 0; change < 3; ++change) {
            int column = (round * 3 + change * 5) % kGridColumns, row = (round + change) % kGridRows;
            colours[row][column] = cellColour(round, column, row);
            screen_.fill(column * kCellWidth, row * kCellHeight, kCellWidth, kCellHeight, colours[row][column]);
            squares.erase(
                std::remove_if(squares.begin(), squares.end(),
                               [&](const Spot& s) { return s.x / kCellWidth == column && s.y / kCellHeight == row; }),
                squares.end());
        }
        int x = 17 + round * 131 % (kMonitorWidth - 60), y = 11 + round * 71 % (kMonitorHeight - 60);
        Rgb colour = round % 2 ? kBlue : kYellow;
        screen_.fill(x, y, kSquare, kSquare, colour);
        squares.push_back({x + kSquare / 2, y + kSquare / 2, colour});
        if (round == 2)
            screen_.movePointer(kMonitorWidth - 1, kMonitorHeight - 1);  // away from every sampled spot

        // Each cell's middle and corners (a few pixels of the smallest
        // picture inside), where no square lies and, until it moves, the
        // pointer does not.
        std::vector<Spot> spots = squares;
        for (int row = 0; row < kGridRows; ++row)
            for (int column = 0; column < kGridColumns; ++column) {
                int left = column * kCellWidth, top = row * kCellHeight, inset = 12;
                for (auto [sx, sy] : {std::pair{left + kCellWidth / 2, top + kCellHeight / 2},
                                      {left + inset, top + inset},
                                      {left + kCellWidth - inset, top + inset},
                                      {left + inset, top + kCellHeight - inset},
                                      {left + kCellWidth - inset, top + kCellHeight - inset}}) {
                    bool covered = std::any_of(squares.begin(), squares.end(), [&](const Spot& s) {
                        return std::abs(s.x - sx) < kSquare + 8 && std::abs(s.y - sy) < kSquare + 8;
                    });
                    bool underPointer =
                        round < 2 && column == kPointerColumn && row == kPointerRow && sx == left + kCellWidth / 2;
                    if (!covered && !underPointer)
                        spots.push_back({sx, sy, colours[row][column]});
                }
            }
        EXPECT_EQ(waitForSpots(decoder, spots, kPatience), "") << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PartialChanges,
                         ::testing::Values(PictureCase{kMonitorWidth, kMonitorHeight, false},
                                           PictureCase{320, 180, false}, PictureCase{480, 270, false},
                                           PictureCase{kMonitorWidth, kMonitorHeight, true},
                                           PictureCase{320, 180, true}, PictureCase{480, 270, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    (info.param.inBands ? "_in_bands" : "");
                         });
