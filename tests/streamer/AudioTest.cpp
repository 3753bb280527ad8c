// Sound from the sound server's sources to the receiving side.
#include "RtpProbe.h"
#include "StreamDecoder.h"
#include "StreamFixture.h"
#include "Tone.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr double kAudible = 0.05;
constexpr double kSilent = 0.005;

// The tone reaches the recording only once its player has connected and an
// idle null sink has woken its monitor (after its old, long latency): listen
// a second at a time until it is heard, and give the loudest second.
double levelOnceFlowing(StreamDecoder& decoder) {
    double loudest = -1;
    for (int attempt = 0; attempt < 8 && loudest <= kAudible; ++attempt)
        loudest = std::max(loudest, decoder.audioLevel(1000ms));
    return loudest;
}

// True when a second of sound, not silence-by-absence, came out silent.
bool turnsSilent(StreamDecoder& decoder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        double level = decoder.audioLevel(1000ms);
        if (level >= 0 && level < kSilent)
            return true;
    }
    return false;
}

class Audio : public StreamFixture {};

TEST_F(Audio, ToneInTheChosenSourceArrivesAsOpus) {
    Tone tone("tavi_sink_2");
    ASSERT_TRUE(tone.playing());
    ASSERT_EQ(streamer_->setAudioDevice(1), 0);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    EXPECT_GT(levelOnceFlowing(decoder), kAudible);
}

TEST_F(Audio, DefaultPlaybackIsTheDefaultSinksMonitorAndSourcesSwitchWhileRunning) {
    Tone tone("tavi_sink_1");
    ASSERT_TRUE(tone.playing());
    ASSERT_EQ(streamer_->setAudioDevice(kAudioDefaultPlayback), 0);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    EXPECT_GT(levelOnceFlowing(decoder), kAudible);

    // Sink 2 plays nothing.
    ASSERT_EQ(streamer_->setAudioDevice(1), 0);
    EXPECT_TRUE(turnsSilent(decoder));
    EXPECT_EQ(streamer_->isRunning(), 1);
}

// A held stream sends silence (packets still flow), and the tone again after.
TEST_F(Audio, HeldStreamIsSilentAndSoundsAgainWhenResumed) {
    Tone tone("tavi_sink_1");
    ASSERT_TRUE(tone.playing());
    ASSERT_EQ(streamer_->setAudioDevice(kAudioDefaultPlayback), 0);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    ASSERT_GT(levelOnceFlowing(decoder), kAudible);

    ASSERT_EQ(streamer_->setHold(kHoldPause), 0);
    EXPECT_TRUE(turnsSilent(decoder));
    ASSERT_EQ(streamer_->setHold(kHoldNone), 0);
    EXPECT_GT(levelOnceFlowing(decoder), kAudible);
}

TEST_F(Audio, PacketsAreOpusRtpAtTwentyMilliseconds) {
    ASSERT_EQ(streamer_->setAudioDevice(0), 0);
    RtpProbe probe(audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    auto packets = probe.collect(10000ms, [n = 0](const RtpPacket&) mutable { return ++n == 20; });
    ASSERT_EQ(packets.size(), 20u);
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].payloadType, 111);
    for (size_t i = 1; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].timestamp - packets[i - 1].timestamp, 960u);
}

TEST_F(Audio, SenderReportsPutSoundAndPictureOnOneTimeline) {
    ASSERT_EQ(streamer_->setAudioDevice(0), 0);
    StreamDecoder decoder(videoPort_, audioPort_);
    ASSERT_EQ(startStreaming(), 0);
    // Sound starts late (an idle sink wakes up slowly); the pictures meanwhile
    // must not count as earlier on the common timeline than they were.
    ASSERT_GE(levelOnceFlowing(decoder), 0.0);
    auto packets = decoder.packets(1500ms);
    // How far each stream's arrival runs ahead of its timeline, at best.
    double lead[2] = {1e9, 1e9};
    auto origin = std::chrono::steady_clock::now();
    for (const ReceivedPacket& packet : packets) {
        double arrived = std::chrono::duration<double>(packet.arrivedAt - origin).count();
        lead[packet.video] = std::min(lead[packet.video], arrived - packet.playAt);
    }
    ASSERT_LT(lead[0], 1e9);
    ASSERT_LT(lead[1], 1e9);
    EXPECT_NEAR(lead[0], lead[1], 0.15);
}

TEST_F(Audio, NoAudioSendsNoAudioPackets) {
    Tone tone("tavi_sink_1");
    ASSERT_EQ(streamer_->setAudioDevice(kAudioNone), 0);
    RtpProbe audio(audioPort_), video(videoPort_);
    ASSERT_EQ(startStreaming(), 0);
    EXPECT_FALSE(video.collect(5000ms, [](const RtpPacket&) { return true; }).empty());
    // Longer than a sink takes to wake up.
    EXPECT_TRUE(audio.collect(3000ms).empty());
}

}  // namespace
