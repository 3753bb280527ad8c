// How a call ends when the engine gives its session up: a real engine with
// its media library, against a receiver played by the test over loopback
// TCP, with the stream caught on the loopback's UDP ports.
#include "ClientSessionManager.h"
#include "MediaFailureNote.h"
#include "RtpProbe.h"
#include "ScriptedReceiverFixture.h"
#include "Streamer.h"
#include "StreamerTrace.h"
#include "TestWindow.h"
#include "VideoEncoder.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

// The engine here drives the media library's parts as linked into this test,
// so that the encoder's seam reaches them.
StreamerIntf* createStreamer() { return new streamer::Streamer(); }

namespace {

using namespace std::chrono_literals;

const char kSettings[] = R"([Screensharing]
framerate=10
preset=ultrafast
rf=26
maxbitrate=1000
width=480
height=270
[RealtimeVideo]
framerate=15
preset=ultrafast
rf=28
maxbitrate=1500
width=320
height=180
)";

// A message whose header announces bodyLength bytes and whose body holds the
// call key and zeros.
std::vector<uint8_t> callMessage(uint32_t msgId, const cm::CallBase& key, size_t bodyLength) {
    std::vector<uint8_t> message(cm::kPduBaseSize + std::max(bodyLength, cm::kCallBaseSize), 0);
    cm::PduBase header;
    header.msgId = msgId;
    header.bodyLength = uint32_t(bodyLength);
    cm::encodeBase(message.data(), &header);
    cm::encodeCallBase(message.data() + cm::kPduBaseSize, &key);
    message.resize(cm::kPduBaseSize + bodyLength);
    return message;
}

// The engine's own end of its connection to the peer's port.
int engineSocketTo(uint16_t peerPort) {
    DIR* fds = opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = fds ? readdir(fds) : nullptr) {
        const int fd = atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (fd > 2 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == peerPort)
            found = fd;
    }
    if (fds)
        closedir(fds);
    return found;
}

class SessionEndTest : public ScriptedReceiverFixture {
protected:
    void SetUp() override { startWith(kSettings); }

    // Logged in, the call accepted and its pictures arriving.
    cm::CallBase mirror(RtpProbe& video) {
        logIn();
        const cm::CallBase key = startMirroring();
        EXPECT_FALSE(video.collect(5000ms, [](const RtpPacket&) { return true; }).empty());
        return key;
    }
};

// What the receiver sends that makes the session useless, and the reason the
// client hears.
struct GivingUp {
    const char* what;
    uint32_t msgId;
    size_t bodyLength;
    bool otherCall;
    int reason;
};

TEST_F(SessionEndTest, GivenUpSessionEndsItsCallOnceAndStopsTheStream) {
    const GivingUp cases[] = {
        {"modify with a short body", cm::kModifyCallRqst, cm::kCallMediaBodySize - 1, false, cm::kReasonBadBody},
        {"key frame request with a short body", cm::kIFrameRqst, cm::kCallBaseSize - 1, false, cm::kReasonBadBody},
        {"hang-up for an unknown call", cm::kHangupCallRqst, cm::kCallBaseSize, true, cm::kReasonUnknownCall},
        {"modify for an unknown call", cm::kModifyCallRqst, cm::kCallMediaBodySize, true, cm::kReasonUnknownCall},
    };
    RtpProbe video(kVideoPort);
    for (const GivingUp& c : cases) {
        SCOPED_TRACE(c.what);
        cm::CallBase key = mirror(video);
        if (c.otherCall)
            key.callNo += 99;
        peer.send(callMessage(c.msgId, key, c.bodyLength));

        const Notice end = notify.next();
        EXPECT_EQ(end.kind, "end");
        EXPECT_EQ(end.value, c.reason);
        // The stream stopped before the client heard of the end.
        video.drain();
        EXPECT_TRUE(video.collect(700ms).empty());
        EXPECT_EQ(steward->streamer()->isRunning(), 0);
        EXPECT_TRUE(peer.sawClose());
        // Nothing is left to ask of the receiver, and no second end comes.
        EXPECT_EQ(steward->requestFullscreen(), -1);
        EXPECT_EQ(steward->startMirror(), -1);
        EXPECT_EQ(steward->stopMirror(), 0);
        EXPECT_EQ(notify.next(300).kind, "none");
    }
}

TEST_F(SessionEndTest, ConnectRequestThatCannotBeSentFailsTheStart) {
    logIn();
    auto started = std::async(std::launch::async, [this] { return steward->startMirror(); });
    // The engine's sending side breaks under it, as a link that fails just
    // when the receiver's answer comes in.
    const cm::CallBase key = peer.readSetup();
    const int engineSocket = engineSocketTo(peer.port());
    ASSERT_GE(engineSocket, 0);
    ASSERT_EQ(shutdown(engineSocket, SHUT_WR), 0);
    peer.acceptCall(key, kVideoPort, kAudioPort);

    EXPECT_EQ(started.get(), cm::kResultConnectionFailed);
    EXPECT_EQ(steward->streamer()->isRunning(), 0);
    const Notice end = notify.next();
    EXPECT_EQ(end.kind, "end");
    EXPECT_EQ(end.value, cm::kResultConnectionFailed);
    EXPECT_EQ(notify.next(300).kind, "none");
}

TEST_F(SessionEndTest, StreamThatStopsByItselfEndsTheCall) {
    RtpProbe video(kVideoPort);
    mirror(video);
    // The next mode needs a new encoder, and no encoder opens any more.
    streamer::VideoEncoder::setOpenCheck([](const streamer::VideoFormat&) { return false; });
    ASSERT_EQ(steward->setMirrorMode(1), 0);
    const Notice end = notify.next();
    streamer::VideoEncoder::setOpenCheck(nullptr);
    EXPECT_EQ(end.kind, "end");
    EXPECT_LT(end.value, 0);
    // The receiver is told, and the session goes.
    std::vector<uint8_t> message;
    uint32_t last = 0;
    while ((last = peer.readHeader(message).msgId) == uint32_t(cm::kModifyCallRqst)) {
    }
    EXPECT_EQ(last, uint32_t(cm::kHangupCallRqst));
    EXPECT_TRUE(peer.sawClose());
    video.drain();
    EXPECT_TRUE(video.collect(700ms).empty());
    EXPECT_EQ(steward->requestFullscreen(), -1);
    EXPECT_EQ(notify.next(300).kind, "none");
}

TEST_F(SessionEndTest, ASharedWindowThatClosesEndsTheCallAndSaysWhy) {
    // The media library's failures reach the engine's note, as createSteward
    // routes them.
    streamer::installTraceFun(&MediaFailureNote::note);
    RtpProbe video(kVideoPort);
    mirror(video);
    TestWindow window(20, 20, 200, 100, Rgb{255, 0, 0});
    // The running stream switches to the window.
    ASSERT_EQ(steward->setWindow(window.id()), 0);
    EXPECT_FALSE(video.collect(5000ms, [](const RtpPacket&) { return true; }).empty());
    window.destroy();
    const Notice end = notify.next();
    EXPECT_EQ(end.kind, "end");
    EXPECT_EQ(notify.mediaFailure(), "capture: the shared window was closed");
    std::vector<uint8_t> message;
    EXPECT_EQ(peer.readHeader(message).msgId, uint32_t(cm::kHangupCallRqst));
    // And a window that is gone cannot be chosen.
    EXPECT_EQ(steward->setWindow(window.id()), -1);
    streamer::installTraceFun(nullptr);
}

TEST_F(SessionEndTest, EngineDeletedWhileTheReceiverKeepsTalkingHearsNothingMore) {
    RtpProbe video(kVideoPort);
    const cm::CallBase key = mirror(video);
    cm::ModifyCallRqst modify;
    modify.call = key;
    modify.media = cm::clientMediaDesp();
    modify.media.format2.width = cm::kFullscreenOn;
    const auto message = cm::encodeMessage(modify);
    std::atomic<bool> talking{true};
    std::thread receiver([&] {
        while (talking)
            peer.send(message);
    });
    ASSERT_EQ(notify.next().kind, "update");
    steward.reset();
    // Whatever the IO thread still reads of the flood goes nowhere.
    while (notify.next(0).kind != "none") {
    }
    EXPECT_EQ(notify.next(500).kind, "none");
    talking = false;
    receiver.join();
    // Its session goes too, once the IO thread gets to it.
    EXPECT_TRUE(peer.sawClose(10000));
    cm::ClientSessionManager::instance()->waitUntilIdle();
}

}  // namespace
