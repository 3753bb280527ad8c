// Mirrors to the receiver emulator for a long time (TAVI_SOAK_SECONDS, 1800
// by default) while changing the mirror mode, the captured screen and full
// screen every few seconds, as a restless user would. The engine must keep
// the call and the stream alive throughout, and its memory, threads and open
// files must not grow after the first minute.
#include "EmulatorProcess.h"
#include "ProcessSample.h"
#include "RecordingNotify.h"
#include "Steward.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChangeEverySeconds = 3;
constexpr int kSampleEverySeconds = 10;
constexpr int kWarmUpSeconds = 60;
// The compared windows: several whole rounds of the changes (one round of
// mode, screen and full screen takes 54 s), so that each window holds the
// heaviest combination.
constexpr int kWindowSeconds = 180;
constexpr int kPollMs = 20;

int soakSeconds() {
    const char* text = std::getenv("TAVI_SOAK_SECONDS");
    return text ? std::max(kWarmUpSeconds + 2 * kWindowSeconds, std::atoi(text)) : 1800;
}

struct Timed {
    int second;
    ProcessSample sample;
};

// The peaks over a window of samples. A window spans several change
// cycles, so that the modes' different picture sizes compare like with like.
ProcessSample peaks(const std::vector<Timed>& samples, int fromSecond, int toSecond) {
    ProcessSample peak;
    for (const auto& t : samples) {
        if (t.second < fromSecond || t.second >= toSecond)
            continue;
        peak.rssKb = std::max(peak.rssKb, t.sample.rssKb);
        peak.threads = std::max(peak.threads, t.sample.threads);
        peak.fds = std::max(peak.fds, t.sample.fds);
    }
    return peak;
}

TEST(Soak, LongMirroringWithChangesKeepsTheCallAndDoesNotGrow) {
    char pattern[] = "/tmp/tavi-soak-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    ASSERT_EQ(chdir(pattern), 0);
    {
        std::ifstream shipped(TAVI_SHIPPED_SETTINGS);
        std::ofstream("TaviClient.ini") << shipped.rdbuf();
    }

    EmulatorProcess emulator({"--stats-interval", "5000"},
                             {QStringLiteral(TAVI_TEST_SUPPORT_DIR "/on-host"), QStringLiteral("1")});
    ASSERT_TRUE(emulator.started());
    RecordingNotify notify;
    Steward steward(&notify);
    ASSERT_EQ(steward.setMirrorMode(2), 0);
    ASSERT_EQ(steward.login("192.0.2.11", 8080), 0);
    ASSERT_EQ(steward.startMirror(), 0);
    ASSERT_FALSE(emulator.waitFor("firstFrame", {}, 20000).isEmpty());
    const int screens = std::max(1, steward.screenCount());

    const int total = soakSeconds();
    std::vector<Timed> samples;
    const auto start = Clock::now();
    int changes = 0;
    int stalledReports = 0;
    for (int second = 0; second < total; second += kChangeEverySeconds) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        if (second % kSampleEverySeconds < kChangeEverySeconds) {
            samples.push_back({second, ProcessSample::now()});
            std::printf("soak: %4d s  %s\n", second, samples.back().sample.text().c_str());
            std::fflush(stdout);
        }
        switch (changes++ % 3) {
            case 0: EXPECT_EQ(steward.setMirrorMode(1 + changes / 3 % 3), 0); break;
            case 1: EXPECT_EQ(steward.setScreen(changes / 3 % screens), 0); break;
            case 2: EXPECT_EQ(changes / 3 % 2 ? steward.exitFullscreen() : steward.requestFullscreen(), 0); break;
        }
        const Notice notice = notify.next(0);
        ASSERT_EQ(notice.kind, "none") << "the call ended at " << second << " s with " << notice.value;
        // The receiver still decodes: every report shows new frames.
        for (QJsonObject report; !(report = emulator.waitFor("frames", {}, kPollMs)).isEmpty();)
            stalledReports = report.value("fps").toDouble() > 0 ? 0 : stalledReports + 1;
        ASSERT_LT(stalledReports, 3) << "the receiver decoded nothing for 15 s at " << second << " s";
        // The other events are only taken, so that the test's own memory
        // stays flat.
        for (const char* event : {"modify", "keyFrameRequest", "frameSize", "audioLevel"})
            while (!emulator.waitFor(event, {}, kPollMs).isEmpty()) {
            }
    }

    // The first window after the warm-up against the last one.
    const ProcessSample base = peaks(samples, kWarmUpSeconds, kWarmUpSeconds + kWindowSeconds);
    const ProcessSample late = peaks(samples, total - kWindowSeconds, total);
    ASSERT_GT(base.rssKb, 0);
    std::printf("soak: %d changes in %d s\n", changes, total);
    std::printf("soak: peaks after the warm-up: %s; at the end: %s\n", base.text().c_str(), late.text().c_str());
    std::printf("soak: growth after the first minute: rss %+.1f MB (%+.1f %%), threads %+d, fds %+d\n",
                (late.rssKb - base.rssKb) / 1024.0, 100.0 * (late.rssKb - base.rssKb) / base.rssKb,
                late.threads - base.threads, late.fds - base.fds);
    EXPECT_LE(late.threads, base.threads);
    EXPECT_LE(late.fds, base.fds);
    // Allocator caches settle within a few MB; a leak per change would show
    // hundreds of changes over.
    EXPECT_LE(late.rssKb, base.rssKb + std::max(8 * 1024L, base.rssKb / 10));

    EXPECT_EQ(steward.stopMirror(), 0);
    std::remove("TaviClient.ini");
    EXPECT_EQ(chdir("/"), 0);
    rmdir(pattern);
}

}  // namespace
