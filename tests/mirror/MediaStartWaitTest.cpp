// A session that ends while the media start waits for the user in the
// desktop's screen-cast dialog (which comes before the call is set up): the
// engine's IO thread, which ends it, does not wait for the dialog, and the
// start, once answered, leaves nothing streaming.
#include "EngineFixture.h"
#include "FakePortal.h"
#include "RecordingNotify.h"
#include "RtpProbe.h"
#include "ScopedEnv.h"
#include "ScriptedPeer.h"
#include "SerializedStreamer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kVideoPort = 24100;
constexpr uint16_t kAudioPort = 24102;
// Far below the dialog's minute, far above what ending a call takes.
constexpr auto kPromptly = 20s;

// A media library whose start and screen change wait until released, as
// one whose screen-cast dialog is open.
class DialogLibrary : public StreamerIntf {
public:
    void release() {
        std::lock_guard<std::mutex> lock(lock_);
        released_ = true;
        changed_.notify_all();
    }
    bool waiting() {
        std::lock_guard<std::mutex> lock(lock_);
        return waiting_;
    }
    int stops() {
        std::lock_guard<std::mutex> lock(lock_);
        return stops_;
    }

    void init() override {}
    int screenCount() override { return 2; }
    int setScreen(int) override {
        waitForUser();
        return 0;
    }
    int audioDeviceCount() override { return 0; }
    int audioDeviceName(int, char*) override { return -1; }
    int screenName(int, char*) override { return -1; }
    int setHold(int) override { return 0; }
    int windowChoice() override { return kWindowsNone; }
    int windowCount() override { return 0; }
    int windowInfo(int, _WindowInfo*) override { return -1; }
    int setWindow(uint32_t) override { return -1; }
    int setAudioDevice(int) override { return 0; }
    void setEncoderSettings(const _EncoderSettings*) override {}
    void setDestination(const char*, unsigned short, unsigned short) override {}
    int start() override {
        waitForUser();
        std::lock_guard<std::mutex> lock(lock_);
        running_ = true;
        return 0;
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(lock_);
        running_ = false;
        ++stops_;
    }
    void requestIFrame() override {}
    int isRunning() override {
        std::lock_guard<std::mutex> lock(lock_);
        return running_ ? 1 : 0;
    }
    void setVideoMode(bool) override {}
    void onDisplayChange(const _EncoderSettings*) override {}

private:
    void waitForUser() {
        std::unique_lock<std::mutex> lock(lock_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        waiting_ = released_ = false;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool released_ = false;
    bool running_ = false;
    int stops_ = 0;
};

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPromptly;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(SerializedStreamerTest, StopAndQuestionDoNotWaitForTheUserAndTheStopFollowsTheAnswer) {
    struct Case {
        const char* what;
        std::function<int(StreamerIntf&)> operation;
        int result;  // once answered after a stop
    } cases[] = {{"start", [](StreamerIntf& s) { return s.start(); }, -1},
                 {"screen change", [](StreamerIntf& s) { return s.setScreen(1); }, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* library = new DialogLibrary;
        SerializedStreamer streamer(library);
        auto operation = std::async(std::launch::async, [&] { return c.operation(streamer); });
        ASSERT_TRUE(eventually([&] { return library->waiting(); }));

        auto asked = std::async(std::launch::async, [&] {
            const bool running = streamer.runningOrWaitingForUser();
            streamer.stopWithoutWaiting();
            return running;
        });
        const bool answeredPromptly = asked.wait_for(kPromptly) == std::future_status::ready;
        const int stopsWhileWaiting = library->stops();
        library->release();
        EXPECT_TRUE(answeredPromptly);
        EXPECT_TRUE(asked.get());
        EXPECT_EQ(stopsWhileWaiting, 0);
        EXPECT_EQ(operation.get(), c.result);
        EXPECT_EQ(library->stops(), 1);
        EXPECT_EQ(streamer.isRunning(), 0);
        // The stop was this operation's; a later one is not stopped for it.
        auto later = std::async(std::launch::async, [&] { return streamer.start(); });
        ASSERT_TRUE(eventually([&] { return library->waiting(); }));
        library->release();
        EXPECT_EQ(later.get(), 0);
        EXPECT_EQ(streamer.isRunning(), 1);
        streamer.stopWithoutWaiting();
        EXPECT_EQ(library->stops(), 2);
    }
}

// The engine on a Wayland session whose screen-cast portal is played by the
// test (on the private bus of with-session-bus), against a receiver played by
// the test.
class DialogOpenTest : public EngineFixture {
protected:
    void SetUp() override {
        FakePortal::Script script;
        script.answers["Start"] = FakePortal::Answer::Silent;
        portal.setScript(script);
        startEngine(settingsFrom(TAVI_SHIPPED_SETTINGS), notify);
        // Restore tokens go to the engine's scratch directory.
        char* scratch = get_current_dir_name();
        stateHome_.emplace("XDG_STATE_HOME", scratch);
        free(scratch);
        ASSERT_EQ(steward->setMirrorMode(2), 0);
        steward->setAudioDevice(kAudioNone);
    }

    bool dialogOpen() {
        for (const FakePortal::Call& call : portal.calls())
            if (call.method == "Start")
                return true;
        return false;
    }

    ScopedEnv wayland_{"WAYLAND_DISPLAY", "tavi-no-compositor"};
    ScopedEnv session_{"XDG_SESSION_TYPE", "wayland"};
    ScopedEnv display_{"DISPLAY", nullptr};
    ScopedEnv pulse_{"PULSE_SERVER", "unix:/nonexistent/tavi-no-server"};
    std::optional<ScopedEnv> stateHome_;
    FakePortal portal;
    RecordingNotify notify;
    ScriptedPeer peer;
};

TEST_F(DialogOpenTest, ReceiverGoneWhileTheDialogIsOpenEndsTheCallAtOnceAndTheStartFails) {
    RtpProbe video(kVideoPort);
    auto login = std::async(std::launch::async, [this] { return steward->login("127.0.0.1", peer.port()); });
    ASSERT_TRUE(peer.accept());
    peer.answerLogin(0, 42);
    ASSERT_EQ(login.get(), 0);

    // The dialog opens before the receiver hears of a call.
    auto started = std::async(std::launch::async, [this] { return steward->startMirror(); });
    ASSERT_TRUE(eventually([this] { return dialogOpen(); }));

    peer.drop();
    const Notice end = notify.next(std::chrono::duration_cast<std::chrono::milliseconds>(kPromptly).count());
    EXPECT_EQ(end.kind, "end");
    EXPECT_LT(end.value, 0);
    // The dialog is still open, and the start with it.
    EXPECT_EQ(started.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(steward->requestFullscreen(), -1);

    // The user answers at last: the start fails, and nothing streams.
    ASSERT_TRUE(portal.answerOpenRequest(FakePortal::Answer::Success));
    ASSERT_EQ(started.wait_for(kPromptly), std::future_status::ready);
    EXPECT_LT(started.get(), 0);
    EXPECT_EQ(steward->streamer()->isRunning(), 0);
    EXPECT_TRUE(video.collect(700ms).empty());
    EXPECT_EQ(notify.next(300).kind, "none");
}

}  // namespace
