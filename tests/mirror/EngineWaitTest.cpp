// The engine's waits for the receiver: each takes only the answer it waits
// for. A real engine with its media library against a receiver played by the
// test over loopback TCP; and the waiter itself on a clock of the test's.
#include "ManualClock.h"
#include "ReplyWaiter.h"
#include "ScriptedReceiverFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

const char kSettings[] = R"([RealtimeVideo]
framerate=15
preset=ultrafast
rf=28
maxbitrate=1500
width=320
height=180
)";

class EngineWaitTest : public ScriptedReceiverFixture {
protected:
    void SetUp() override { startWith(kSettings); }

    void sendLoginAnswer(int32_t result) {
        cm::LoginRsp repeated;
        repeated.result = result;
        repeated.loginId = 42;
        peer.send(cm::encodeMessage(repeated));
    }

    // A full-screen change for the call; the client hears it once the engine
    // has read everything sent before.
    void sendModifyAndWaitForIt(const cm::CallBase& key) {
        cm::ModifyCallRqst modify;
        modify.call = key;
        modify.media = cm::clientMediaDesp();
        modify.media.format2.width = cm::kFullscreenOn;
        peer.send(cm::encodeMessage(modify));
        ASSERT_EQ(notify.next().kind, "update");
    }
};

// A login answer the receiver sends again, and when it comes.
struct RepeatedLogin {
    const char* what;
    int32_t result;
    bool whileSetUpWaits;  // else between the login and the start
};

TEST_F(EngineWaitTest, ARepeatedLoginAnswerIsNotTakenForTheCallSetUp) {
    const RepeatedLogin cases[] = {
        {"accepted again while nobody waits", 0, false},
        {"refused while nobody waits", -1, false},
        {"accepted again while the set-up waits", 0, true},
        {"refused while the set-up waits", -1, true},
    };
    for (const RepeatedLogin& c : cases) {
        SCOPED_TRACE(c.what);
        logIn();
        if (!c.whileSetUpWaits) {
            sendLoginAnswer(c.result);
            // The engine has read the repeated answer once the call it makes
            // knows of the change sent after it: the call's key is 42:1.
            sendModifyAndWaitForIt(cm::CallBase{42, 1});
        }
        auto started = std::async(std::launch::async, [this] { return steward->startMirror(); });
        const cm::CallBase key = peer.readSetup();
        if (c.whileSetUpWaits)
            sendLoginAnswer(c.result);
        EXPECT_EQ(started.wait_for(300ms), std::future_status::timeout) << "the start took the login answer";
        peer.acceptCall(key, kVideoPort, kAudioPort);
        std::vector<uint8_t> message;
        EXPECT_EQ(peer.readHeader(message).msgId, uint32_t(cm::kConnectCallRqst));
        EXPECT_EQ(started.get(), 0);
        EXPECT_NE(steward->streamer()->isRunning(), 0);
        EXPECT_EQ(steward->stopMirror(), 0);
        while (notify.next(0).kind != "none") {
        }
    }
}

TEST_F(EngineWaitTest, DestroyingTheEngineEndsAWaitForAReceiverThatNeverAnswers) {
    for (const bool atLogin : {true, false}) {
        SCOPED_TRACE(atLogin ? "login" : "call set-up");
        if (!steward) {  // the first case's went
            steward = std::make_unique<Steward>(&notify);
            ASSERT_EQ(steward->setMirrorMode(2), 0);
        }
        // The waiting thread gets the engine itself: the pointer that owns it
        // is reset meanwhile.
        Steward* const raw = steward.get();
        std::future<int> waiting;
        if (atLogin) {
            waiting =
                std::async(std::launch::async, [raw, port = peer.port()] { return raw->login("127.0.0.1", port); });
            ASSERT_TRUE(peer.accept());
            std::vector<uint8_t> message;
            ASSERT_EQ(peer.readHeader(message).msgId, uint32_t(cm::kLoginRqst));
        } else {
            logIn();
            waiting = std::async(std::launch::async, [raw] { return raw->startMirror(); });
            peer.readSetup();
        }
        // The receiver keeps the connection open and says nothing.
        const auto quitting = std::chrono::steady_clock::now();
        steward.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - quitting, 1s);
        ASSERT_EQ(waiting.wait_for(0s), std::future_status::ready) << "the destructor returned before the wait";
        EXPECT_EQ(waiting.get(), ReplyWaiter::kCancelled);
        EXPECT_TRUE(peer.sawClose());
    }
}

// Moves the waiter's clock on until the wait ends; whether it timed out.
bool timesOut(std::future<bool>& waiting) {
    while (waiting.wait_for(5ms) == std::future_status::timeout)
        cmtest::ManualClock::advance(1);
    return !waiting.get();
}

TEST(ReplyWaiterTest, TimeOutFollowsTheWaitersClockNotTheTimeThatPasses) {
    ReplyWaiter waiter(&cmtest::ManualClock::now);
    int result = 0;
    auto waiting = std::async(std::launch::async, [&] { return waiter.wait(10, result); });
    // Real time passes, the clock stands still: the wait goes on.
    EXPECT_EQ(waiting.wait_for(700ms), std::future_status::timeout);
    cmtest::ManualClock::advance(9);
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    cmtest::ManualClock::advance(1);
    EXPECT_FALSE(waiting.get());

    waiter.expect(ReplyWaiter::Answer::CallSetup);
    waiting = std::async(std::launch::async, [&] { return waiter.wait(10, result); });
    waiter.deliver(ReplyWaiter::Answer::CallSetup, -15);
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(result, -15);
}

TEST(ReplyWaiterTest, OnlyTheAwaitedAnswerOrAFailureEndsAWait) {
    ReplyWaiter waiter(&cmtest::ManualClock::now);
    int result = 0;
    waiter.expect(ReplyWaiter::Answer::CallSetup);
    waiter.deliver(ReplyWaiter::Answer::Login, 0);
    auto waiting = std::async(std::launch::async, [&] { return waiter.wait(10, result); });
    EXPECT_TRUE(timesOut(waiting)) << "a login answer ended the wait for the set-up";

    // A failure that comes while nobody waits ends the next wait, whatever it awaits.
    waiter.fail(-6);
    waiter.expect(ReplyWaiter::Answer::CallSetup);
    ASSERT_TRUE(waiter.wait(10, result));
    EXPECT_EQ(result, -6);

    // An answer that comes after its wait ended is not kept for the next one.
    waiter.expect(ReplyWaiter::Answer::Login);
    waiting = std::async(std::launch::async, [&] { return waiter.wait(10, result); });
    EXPECT_TRUE(timesOut(waiting));
    waiter.deliver(ReplyWaiter::Answer::Login, 0);
    waiter.expect(ReplyWaiter::Answer::Login);
    waiting = std::async(std::launch::async, [&] { return waiter.wait(10, result); });
    EXPECT_TRUE(timesOut(waiting)) << "a late login answer was kept";
}

TEST(ReplyWaiterTest, ACancelledWaiterEndsTheWaitUnderWayAndEveryLaterOne) {
    ReplyWaiter waiter(&cmtest::ManualClock::now);
    int result = 0;
    waiter.expect(ReplyWaiter::Answer::Login);
    auto waiting = std::async(std::launch::async, [&] { return waiter.wait(10, result); });
    waiter.cancel();
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(result, ReplyWaiter::kCancelled);

    waiter.expect(ReplyWaiter::Answer::CallSetup);
    waiter.deliver(ReplyWaiter::Answer::CallSetup, 0);
    ASSERT_TRUE(waiter.wait(10, result));
    EXPECT_EQ(result, ReplyWaiter::kCancelled) << "an answer after the cancel";
}

}  // namespace
