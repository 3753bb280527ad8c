// Timestamps of recorded sound: they follow the samples, not the moments the
// sound server happens to deliver them.
#include "audio/AudioTimeline.h"

#include <gtest/gtest.h>

#include <vector>

using streamer::AudioTimeline;

namespace {

constexpr int64_t kBlock = 960;

struct Block {
    int64_t recordedAt;
    bool afterGap;
};

std::vector<int64_t> stampAll(const std::vector<Block>& blocks) {
    AudioTimeline timeline(kBlock);
    std::vector<int64_t> stamps;
    for (const Block& block : blocks)
        stamps.push_back(timeline.stamp(block.recordedAt, block.afterGap));
    return stamps;
}

}  // namespace

TEST(AudioTimeline, FirstBlockStartsAtItsRecordingTime) {
    EXPECT_EQ(stampAll({{480000, true}}), (std::vector<int64_t>{480000}));
}

TEST(AudioTimeline, SoundDeliveredInBurstsKeepsThePaceOfItsSamples) {
    // The server held three blocks back, then a burst whose estimates run
    // late and early: the sound itself is whole.
    const int64_t t = 480000;
    EXPECT_EQ(stampAll({{t, true},
                        {t + 4 * kBlock, false},
                        {t + 4 * kBlock + 100, false},
                        {t + 3 * kBlock, false},
                        {t + 4 * kBlock, false}}),
              (std::vector<int64_t>{t, t + kBlock, t + 2 * kBlock, t + 3 * kBlock, t + 4 * kBlock}));
}

TEST(AudioTimeline, PauseOfTheSourceOrLostSoundMovesUpToTheClock) {
    const int64_t t = 480000;
    // The source gave nothing for half a second.
    EXPECT_EQ(stampAll({{t, true}, {t + 25 * kBlock, false}}), (std::vector<int64_t>{t, t + 25 * kBlock}));
    // Sound was dropped (or a new source opened) after a short while.
    EXPECT_EQ(stampAll({{t, true}, {t + 3 * kBlock, true}}), (std::vector<int64_t>{t, t + 3 * kBlock}));
}

TEST(AudioTimeline, TimestampsNeverGoBack) {
    const int64_t t = 480000;
    EXPECT_EQ(stampAll({{t, true}, {t + kBlock, false}, {t - 5 * kBlock, true}}),
              (std::vector<int64_t>{t, t + kBlock, t + 2 * kBlock}));
}
