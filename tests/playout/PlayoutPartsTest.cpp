// The timing parts of playout on their own: sender reports read and mapped,
// the jitter buffer's order and timing, the playout clock's delay.
#include "JitterBuffer.h"
#include "PlayoutClock.h"
#include "SenderReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t kMs = 1000;
constexpr uint32_t kNtpUnixSeconds = 2208988800u;

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// An RTCP packet of a type with the words after its header.
std::vector<uint8_t> rtcp(uint8_t type, const std::vector<uint32_t>& words, uint8_t count = 0) {
    std::vector<uint8_t> packet{uint8_t(0x80 | count), type, 0, uint8_t(words.size())};
    for (uint32_t word : words)
        put32(packet, word);
    return packet;
}

std::vector<uint8_t> senderReport(uint32_t ssrc, uint32_t ntpSeconds, uint32_t ntpFraction, uint32_t rtp) {
    return rtcp(200, {ssrc, ntpSeconds, ntpFraction, rtp, 10, 1000});
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SenderReport, IsFoundInCompoundPacketsAndNowhereElse) {
    const auto report = senderReport(0x1234, kNtpUnixSeconds + 100, 0x80000000u, 5000);
    const auto sdes = rtcp(202, {0x1234, 0x01047461, 0x76690000}, 1);
    const auto receiverReport = rtcp(201, {0x9999});
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        bool found;
    };
    std::vector<uint8_t> truncated = report;
    truncated.resize(20);
    std::vector<uint8_t> rtp{0x80, 0xE0, 0, 1};
    put32(rtp, 5000);
    put32(rtp, 0x1234);
    rtp.push_back(0x65);
    const std::vector<Case> cases = {
        {"alone", report, true},
        {"with a description after it", joined(report, sdes), true},
        {"after a receiver report", joined(receiverReport, report), true},
        {"description only", sdes, false},
        {"cut short", truncated, false},
        {"an RTP packet with marker", rtp, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        const auto found = SenderReport::find(c.datagram.data(), c.datagram.size());
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        if (found && c.found) {
            EXPECT_EQ(found->ssrc, 0x1234u) << c.name;
            EXPECT_EQ(found->rtpTimestamp, 5000u) << c.name;
        }
    }
}

TEST(SenderReport, MapsRtpTimesToTheSendersWallClock) {
    const auto datagram = senderReport(1, kNtpUnixSeconds + 1700000000u, 0x80000000u, 0xFFFFFF00u);
    const SenderReport report = *SenderReport::find(datagram.data(), datagram.size());
    const int64_t reported = 1700000000LL * 1000000 + 500000;
    struct Case {
        uint32_t rtp;
        int clockRate;
        int64_t micros;
    };
    const std::vector<Case> cases = {
        {0xFFFFFF00u, 90000, reported},
        {0xFFFFFF00u + 90000, 90000, reported + 1000000},  // wraps past zero
        {0xFFFFFF00u - 45000, 90000, reported - 500000},
        {0xFFFFFF00u + 960, 48000, reported + 20000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report.senderMicrosAt(c.rtp, c.clockRate), c.micros) << c.rtp << " at " << c.clockRate;
}

// A picture that names its media time.
JitterBuffer::Picture picture(int64_t media) {
    AVFrame* frame = av_frame_alloc();
    frame->pts = media;
    return JitterBuffer::Picture(frame, [](const AVFrame* kept) {
        AVFrame* owned = const_cast<AVFrame*>(kept);
        av_frame_free(&owned);
    });
}

struct Step {
    enum Kind { Push, Look } kind;
    int64_t a;      // Push: media time; Look: now (ms)
    int64_t b;      // Push: due (ms)
    int64_t shown;  // Look: media time of the picture shown, -1 for none
};

Step push(int64_t media, int64_t due) { return {Step::Push, media, due, 0}; }
Step look(int64_t now, int64_t shown) { return {Step::Look, now, 0, shown}; }

struct BufferCase {
    std::string name;
    std::vector<Step> steps;
    uint64_t dropped = 0;
    uint64_t skipped = 0;
};

TEST(JitterBuffer, ShowsPicturesWhenDueAndNeverOutOfOrder) {
    const std::vector<BufferCase> cases = {
        {"held until due", {push(0, 40), look(39, -1), look(40, 0)}},
        {"each at its time", {push(0, 40), push(33, 73), push(66, 106), look(50, 0), look(80, 33), look(110, 66)}},
        {"a late one is shown at once", {push(0, 40), look(100, 0), push(33, 73), look(101, 33)}},
        {"of several due only the newest", {push(0, 40), push(33, 73), push(66, 106), look(200, 66)}, 0, 2},
        {"one older than a held one is dropped", {push(66, 106), push(33, 73), look(200, 66)}, 1},
        {"one older than the shown one is dropped", {push(33, 73), look(100, 33), push(0, 150), look(200, 33)}, 1},
        {"a copy is dropped", {push(33, 73), push(33, 73), look(100, 33)}, 1},
        {"a stream that stops keeps its last picture", {push(0, 40), look(50, 0), look(100000, 0)}},
        {"a shrinking delay does not put a later one first",
         {push(0, 100), push(33, 60), look(80, -1), look(100, 33)},
         0,
         1},
        {"a sender that started over is followed", {push(5000, 5040), look(5040, 5000), push(0, 5100), look(5100, 0)}},
    };
    for (const BufferCase& c : cases) {
        JitterBuffer buffer;
        uint64_t lastSerial = 0;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Push) {
                buffer.push(picture(step.a * kMs), step.a * kMs, step.b * kMs, 0);
                continue;
            }
            uint64_t serial = 0;
            const auto shown = buffer.current(step.a * kMs, &serial);
            EXPECT_EQ(shown ? shown->pts / kMs : -1, step.shown) << c.name << ", at " << step.a;
            EXPECT_GE(serial, lastSerial) << c.name;
            lastSerial = serial;
        }
        EXPECT_EQ(buffer.dropped(), c.dropped) << c.name;
        EXPECT_EQ(buffer.skipped(), c.skipped) << c.name;
    }
}

TEST(JitterBuffer, TellsWhenTheNextPictureIsDue) {
    JitterBuffer buffer;
    EXPECT_FALSE(buffer.nextDue());
    buffer.push(picture(0), 0, 40 * kMs, 0);
    buffer.push(picture(33 * kMs), 33 * kMs, 73 * kMs, 0);
    EXPECT_EQ(buffer.nextDue(), 40 * kMs);
    buffer.current(50 * kMs);
    EXPECT_EQ(buffer.nextDue(), 73 * kMs);
    buffer.current(80 * kMs);
    EXPECT_FALSE(buffer.nextDue());
}

TEST(JitterBuffer, PicturesNoOneLooksAtDoNotPileUp) {
    JitterBuffer buffer;
    // A minute at 30 pictures a second, due 100 ms after they come.
    for (int i = 0; i < 1800; ++i)
        buffer.push(picture(i * 33 * kMs), i * 33 * kMs, (i * 33 + 100) * kMs, i * 33 * kMs);
    EXPECT_LE(buffer.held(), 5u);
    EXPECT_EQ(buffer.current(1799 * 33 * kMs + 100 * kMs)->pts, 1799 * 33 * kMs);
}

// Arrivals of a stream: media time advancing by period, each with a
// transit taken in turn from the list.
void feed(PlayoutClock& clock, PlayoutClock::Stream stream, int64_t startMs, int count, int64_t periodMs,
          const std::vector<int64_t>& transitsMs) {
    for (int i = 0; i < count; ++i) {
        const int64_t media = (startMs + i * periodMs) * kMs;
        clock.note(stream, media, media + transitsMs[i % transitsMs.size()] * kMs);
    }
}

struct ClockCase {
    std::string name;
    std::vector<int64_t> transitsMs;
    int64_t delayMs;     // the jitter-adaptive part
    int64_t dueAfterMs;  // due minus media time, once settled
};

TEST(PlayoutClock, DelayAdaptsToTheJitterWithinItsBounds) {
    const std::vector<ClockCase> cases = {
        {"a steady link waits the least", {10}, 40, 50},
        {"a little jitter still waits the least", {10, 20}, 40, 50},
        {"jitter of 20 ms waits three times that", {10, 30, 10, 30, 10, 50}, 0, 0},
        {"heavy jitter waits the most", {10, 90}, 120, 130},
    };
    for (const ClockCase& c : cases) {
        PlayoutClock clock;
        // Twenty seconds of pictures at 30 a second settle the estimate.
        feed(clock, PlayoutClock::Video, 0, 600, 33, c.transitsMs);
        const int64_t delay = clock.delay(PlayoutClock::Video) / kMs;
        if (c.delayMs) {
            EXPECT_EQ(delay, c.delayMs) << c.name;
            EXPECT_EQ((clock.dueAt(PlayoutClock::Video, 0)) / kMs, c.dueAfterMs) << c.name;
        } else {
            EXPECT_GT(delay, 40) << c.name;
            EXPECT_LT(delay, 120) << c.name;
        }
    }
}

TEST(PlayoutClock, StreamsOnOneClockShareTheLongestWay) {
    for (bool shared : {false, true}) {
        PlayoutClock clock;
        clock.setShared(shared);
        clock.setOutputLatency(PlayoutClock::Audio, 30 * kMs);
        // Sound comes 40 ms slower than pictures and has its output's 30 ms.
        for (int i = 0; i < 500; ++i) {
            feed(clock, PlayoutClock::Video, i * 20, 1, 20, {10});
            feed(clock, PlayoutClock::Audio, i * 20, 1, 20, {50});
        }
        const int64_t video = clock.dueAt(PlayoutClock::Video, 0) / kMs;
        const int64_t audio = clock.dueAt(PlayoutClock::Audio, 0) / kMs;
        EXPECT_EQ(audio, 50 + 40 + 30) << shared;
        EXPECT_EQ(video, shared ? audio : 10 + 40) << shared;
    }
}

TEST(PlayoutClock, StreamsOnOneClockStayInStepWhileTheMappingMoves) {
    PlayoutClock clock;
    clock.setShared(true);
    // The sound server told a long latency at first (an idle sink), then
    // its real one: the mapping moves a long way, both streams alike.
    for (int i = 0; i < 1000; ++i) {
        clock.setOutputLatency(PlayoutClock::Audio, i < 100 ? 1500 * kMs : 30 * kMs);
        feed(clock, PlayoutClock::Audio, i * 20, 1, 20, {30});
        if (i % 3 == 0)
            feed(clock, PlayoutClock::Video, i * 20, 1, 20, {10});
        ASSERT_EQ(clock.dueAt(PlayoutClock::Video, 0), clock.dueAt(PlayoutClock::Audio, 0)) << i;
    }
    EXPECT_EQ(clock.dueAt(PlayoutClock::Audio, 0) / kMs, 30 + 40 + 30);
}

TEST(PlayoutClock, FollowsASlowerRouteAndStartsOverAfterAJump) {
    PlayoutClock clock;
    feed(clock, PlayoutClock::Video, 0, 300, 33, {10});
    ASSERT_EQ(clock.dueAt(PlayoutClock::Video, 0) / kMs, 50);
    // Once the faster second has left the window, the slower way counts,
    // reached step by step.
    feed(clock, PlayoutClock::Video, 300 * 33, 300, 33, {30});
    EXPECT_EQ(clock.dueAt(PlayoutClock::Video, 0) / kMs, 70);
    // The sender started over: its times lie far from before, at once.
    clock.note(PlayoutClock::Video, 3600000 * kMs, 20000 * kMs);
    EXPECT_EQ(clock.dueAt(PlayoutClock::Video, 3600000 * kMs), (20000 + 40) * kMs);
}

TEST(PlayoutClock, MovesByStepsAfterItStarted) {
    PlayoutClock clock;
    feed(clock, PlayoutClock::Video, 0, 10, 33, {10});
    ASSERT_EQ(clock.dueAt(PlayoutClock::Video, 0) / kMs, 50);
    // One much faster packet: the way is shorter, but the pictures do not
    // all come at once.
    clock.note(PlayoutClock::Video, 330 * kMs, 330 * kMs);
    EXPECT_EQ(clock.dueAt(PlayoutClock::Video, 0) / kMs, 48);
}

}  // namespace
