// The engine and the receiver emulator under faults of the network and of
// the receiver: each case mirrors for real (display, sound, RTP) inside its
// own network namespace and breaks something on the way.
#include "EmulatorProcess.h"
#include "EngineFixture.h"
#include "HostFault.h"
#include "RecordingNotify.h"
#include "TestScreen.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const char kHost1[] = "192.0.2.11";
constexpr unsigned short kPort = 8080;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Paints moving rectangles on the display until it goes.
class MovingScreen {
public:
    MovingScreen()
        : painter_([this] {
              TestScreen screen;
              for (int step = 0; !stop_ && screen.valid(); ++step) {
                  const uint8_t shade = uint8_t(step * 37);
                  screen.fill((step * 23) % 560, (step * 17) % 300, 80, 60, Rgb{shade, uint8_t(255 - shade), 90});
                  screen.sync();
                  std::this_thread::sleep_for(std::chrono::milliseconds(30));
              }
          }) {}
    ~MovingScreen() {
        stop_ = true;
        painter_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread painter_;
};

// Remembers which receivers discovery reported.
class DetectingNotify : public RecordingNotify {
public:
    void onServerDetected(const _ServerInfo* info) override {
        std::lock_guard<std::mutex> lock(lock_);
        detected_.insert(std::string(info->ip) + " " + std::string(info->name, strnlen(info->name, sizeof info->name)));
    }
    std::set<std::string> detected() {
        std::lock_guard<std::mutex> lock(lock_);
        return detected_;
    }

private:
    std::mutex lock_;
    std::set<std::string> detected_;
};

// Whether an emulator run as a bare process reports an event of that name
// within the time.
bool says(QProcess& emulator, const char* event, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (emulator.canReadLine()) {
            if (QJsonDocument::fromJson(emulator.readLine()).object().value("event").toString() == event)
                return true;
        }
        if (deadline.hasExpired() || !emulator.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
}

class FaultTest : public EngineFixture {
protected:
    void SetUp() override {
        startEngine(settingsFrom(FAULT_SETTINGS), notify);
        ASSERT_EQ(steward->setMirrorMode(2), 0);
    }

    void TearDown() override {
        EngineFixture::TearDown();
        emulator.reset();
    }

    void startReceiver(const QStringList& arguments = {}) {
        emulator = std::make_unique<EmulatorProcess>(
            arguments, QStringList{QStringLiteral(TAVI_TEST_SUPPORT_DIR "/on-host"), QStringLiteral("1")});
        ASSERT_TRUE(emulator->started()) << "the emulator did not come up";
    }

    // Logged in, streaming and decoded by the receiver.
    void mirrorUntilDecoded() {
        ASSERT_EQ(steward->login(kHost1, kPort), 0);
        ASSERT_EQ(steward->startMirror(), 0);
        ASSERT_FALSE(emulator->waitFor("firstFrame", {}, 20000).isEmpty()) << "nothing was decoded";
    }

    // The receiver's frame reports over a while: how many showed new frames.
    int reportsWithNewFrames(int reports) {
        int decoding = 0;
        for (int i = 0; i < reports; ++i) {
            const QJsonObject report = emulator->waitFor("frames", {}, 5000);
            if (report.value("fps").toDouble() > 0)
                ++decoding;
        }
        return decoding;
    }

    DetectingNotify notify;
    std::unique_ptr<EmulatorProcess> emulator;
};

TEST_F(FaultTest, FivePercentRtpLossIsRepairedWithKeyFramesAndDecodingGoesOn) {
    // A still screen is a trickle of tiny frames; moving content fills the
    // stream so that losses hit the pictures.
    MovingScreen moving;
    startReceiver({"--stats-interval", "1000", "--key-frame-interval", "500"});
    mirrorUntilDecoded();
    HostFault fault(1);
    ASSERT_TRUE(fault.dropUdpPercent(5));

    const QJsonObject request = emulator->waitFor("keyFrameRequest", field("cause", "damage"), 20000);
    ASSERT_FALSE(request.isEmpty()) << "the receiver never noticed the losses";
    EXPECT_TRUE(request.value("sent").toBool());
    // Frames keep coming through the losses, key frame after key frame.
    EXPECT_GE(reportsWithNewFrames(8), 7);
    EXPECT_EQ(notify.next(0).kind, "none") << "the call ended";

    ASSERT_TRUE(fault.clear());
    EXPECT_GE(reportsWithNewFrames(4), 3);
}

TEST_F(FaultTest, JitteryLinkKeepsTheStreamDecoded) {
    // Both directions of the receiver's link: 50 ms plus up to 50 ms more,
    // so packets also overtake each other.
    ASSERT_EQ(std::system(DELAY_HOST " 1 50 50"), 0);
    MovingScreen moving;
    startReceiver({"--stats-interval", "1000", "--key-frame-interval", "500"});
    mirrorUntilDecoded();
    EXPECT_GE(reportsWithNewFrames(8), 7);
    int keyFrameRequests = 0;
    while (!emulator->waitFor("keyFrameRequest", field("origin", "receiver"), 10).isEmpty())
        ++keyFrameRequests;
    std::printf("jitter: %d key-frame requests in 8 s\n", keyFrameRequests);
    EXPECT_EQ(notify.next(0).kind, "none") << "the call ended";
    EXPECT_EQ(steward->stopMirror(), 0);
    EXPECT_EQ(emulator->waitFor("hangup").value("origin").toString(), "sender");
}

TEST_F(FaultTest, KilledReceiverEndsTheCallAndTheRestartedOneIsMirroredAgain) {
    // A receiver of our own, to be killed without a word.
    QProcess doomed;
    doomed.start(QStringLiteral(TAVI_TEST_SUPPORT_DIR "/on-host"),
                 {QStringLiteral("1"), QStringLiteral(TAVI_EMULATOR_PATH), QStringLiteral("--headless")});
    ASSERT_TRUE(doomed.waitForReadyRead(10000));
    ASSERT_EQ(steward->login(kHost1, kPort), 0);
    ASSERT_EQ(steward->startMirror(), 0);
    ASSERT_TRUE(says(doomed, "firstFrame", 20000)) << "nothing was decoded";

    const auto killed = Clock::now();
    doomed.kill();
    ASSERT_TRUE(doomed.waitForFinished(5000));
    const Notice end = notify.next(15000);
    EXPECT_EQ(end.kind, "end");
    EXPECT_EQ(end.value, -6);
    std::printf("call end seen %.2f s after the receiver was killed\n", secondsSince(killed));
    steward->stopMirror();                  // what the client does on a call end
    EXPECT_EQ(steward->startMirror(), -1);  // the session went with the connection

    // Same address, same port, no restart of the engine.
    startReceiver();
    mirrorUntilDecoded();
    EXPECT_EQ(steward->stopMirror(), 0);
    EXPECT_EQ(emulator->waitFor("hangup").value("origin").toString(), "sender");
}

// A cut link while the connection is idle, and while a signal waits for its
// acknowledgement (a mode change sends a modify that never arrives, and the
// keep-alive stays quiet while data is unacknowledged).
struct Cut {
    const char* name;
    bool signalPending;
};

void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }

class CutLinkTest : public FaultTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(CutLinkTest, SaysSoAtOnceEndsTheCallWithin15sAndTheNextMirrorWorks) {
    startReceiver();
    mirrorUntilDecoded();
    HostFault fault(1);
    const auto cut = Clock::now();
    ASSERT_TRUE(fault.cutTcpPort(kPort));
    if (GetParam().signalPending) {
        ASSERT_EQ(steward->setMirrorMode(1), 0);
    }

    // Said at once: the receiver is heard from every couple of seconds.
    const Notice silent = notify.next(30 * 1000);
    const double noticed = secondsSince(cut);
    EXPECT_EQ(silent.kind, "silent");
    EXPECT_EQ(silent.value, 1);
    const Notice end = notify.next(60 * 1000);
    const double detected = secondsSince(cut);
    std::printf("keep-alive (%s): cut link noticed after %.1f s, call ended after %.1f s\n", GetParam().name, noticed,
                detected);
    EXPECT_EQ(end.kind, "end");
    EXPECT_EQ(end.value, -6);
    // Silent for more than 4 s after the last answer (at most 2 s before the
    // cut); given up after 12 s without one, checked once a second.
    EXPECT_GE(noticed, 2);
    EXPECT_LE(noticed, 8);
    EXPECT_GE(detected, 10);
    EXPECT_LE(detected, 16);
    steward->stopMirror();

    ASSERT_TRUE(fault.clear());
    ASSERT_EQ(steward->login(kHost1, kPort), 0);
    ASSERT_EQ(steward->startMirror(), 0);
    EXPECT_FALSE(emulator->waitFor("firstFrame", {}, 20000).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Link, CutLinkTest, ::testing::Values(Cut{"idle", false}, Cut{"signal_pending", true}),
                         [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

TEST_F(FaultTest, DiscoveryFloodOfMalformedRepliesListsOnlyTheGoodReceiver) {
    startReceiver({"--name", "Good receiver"});
    QProcess flooder;
    flooder.start(QStringLiteral(TAVI_TEST_SUPPORT_DIR "/on-host"),
                  {QStringLiteral("2"), QStringLiteral(DISCOVERY_FLOODER), QStringLiteral("8")});
    ASSERT_TRUE(flooder.waitForReadyRead(10000));
    ASSERT_TRUE(flooder.readLine().startsWith("listening"));

    for (int sweep = 0; sweep < 4; ++sweep) {
        EXPECT_EQ(steward->startServerDetecting(), 0);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    ASSERT_TRUE(flooder.waitForFinished(20000));
    const QByteArray report = flooder.readAll();
    std::printf("flooder: %s", report.constData());
    EXPECT_GT(report.mid(5).trimmed().toLong(), 1000);

    EXPECT_EQ(notify.detected(), (std::set<std::string>{"192.0.2.11 Good receiver"}));
    // And the engine still answers after the flood.
    mirrorUntilDecoded();
}

}  // namespace
