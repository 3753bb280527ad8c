// Capture choice by session and the screen-cast portal's dialogue, against a
// scripted portal on a private bus. The PipeWire descriptor it hands out is
// dead, so a start that gets through the dialogue still fails, at once.
#include "FakePortal.h"
#include "portal/PictureMailbox.h"
#include "portal/PipeWireStream.h"
#include "portal/PortalScreenCast.h"
#include "portal/RestoreTokenStore.h"
#include "ScopedEnv.h"
#include "StreamDecoder.h"
#include "StreamerIntf.h"
#include "TraceLog.h"
#include "WindowCastSource.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using Answer = FakePortal::Answer;
using namespace std::chrono_literals;

namespace {

// Nothing here may wait for a dialog's minute.
constexpr auto kFastFailure = 15s;

// mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array; the
// returned string is a copy that outlives it.
std::string scratchDirectory() {
    char pattern[] = "/tmp/tavi-state-XXXXXX";
    return mkdtemp(pattern);
}

// Members are built in the order they are declared, and this order matters: the variables describe
// the session, and the state directory exists, before a test makes its streamer. A new state
// directory per test keeps a token stored by one test from being sent in another.
class Portal : public ::testing::Test {
protected:
    // A Wayland session whose compositor cannot be reached (the portal test
    // needs none), without X unless a test names one, and without sound.
    ScopedEnv wayland_{"WAYLAND_DISPLAY", "tavi-no-compositor"};
    ScopedEnv session_{"XDG_SESSION_TYPE", nullptr};
    ScopedEnv display_{"DISPLAY", nullptr};
    ScopedEnv pulse_{"PULSE_SERVER", "unix:/nonexistent/tavi-no-server"};
    std::string state_ = scratchDirectory();
    // Reads state_, so it must stay declared after it.
    ScopedEnv stateHome_{"XDG_STATE_HOME", state_.c_str()};
    FakePortal portal_;
    TraceLog log_;

    // Set the portal's script and the environment before calling this: the capture backend is
    // chosen, and the portal asked for its version, by the time it returns. The ports are those
    // that the tests with a decoder listen on.
    std::unique_ptr<StreamerIntf> initialised() {
        std::unique_ptr<StreamerIntf> streamer(createStreamer());
        streamer->init();
        streamer->setDestination("127.0.0.1", 23000, 23002);
        return streamer;
    }

    // Starts, expecting a quick failure; returns the time it took.
    void expectQuickFailure(StreamerIntf& streamer) {
        auto began = std::chrono::steady_clock::now();
        EXPECT_LT(streamer.start(), 0);
        // The limit of 15 s is well below the 60 s that an unanswered dialog takes, so a start
        // that merely waits for its timeout fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - began, kFastFailure);
        EXPECT_EQ(streamer.isRunning(), 0);
    }

    // The portal's record spans all the starts of a test, so the search runs to the end and keeps
    // the last match. The result is a copy, and empty if the method was not called.
    std::optional<FakePortal::Call> lastCall(const std::string& method) const {
        std::optional<FakePortal::Call> found;
        for (const FakePortal::Call& call : portal_.calls())
            if (call.method == method)
                found = call;
        return found;
    }

    // The middle of the name is the key under which the token is stored: "desktop" for the
    // portal's screen, as "HDMI-1" gives screencast-HDMI-1.token in the store's own test below.
    std::string tokenFile() const { return state_ + "/TaviClient/screencast-desktop.token"; }
};

TEST_F(Portal, SessionVariablesChooseTheCaptureAndFallBackToXOnlyWithADisplay) {
    // The X server to use comes in a variable of its own, because the fixture has already taken
    // DISPLAY away.
    const char* xDisplay = std::getenv("TAVI_TEST_X_DISPLAY");
    ASSERT_NE(xDisplay, nullptr);
    // A null variable means that it is unset for the row. The portal can be missing in two ways,
    // with nobody owning its name on the bus or with a portal that lacks the ScreenCast interface,
    // and the two leave different traces.
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        bool portalOwnsName, portalHasScreenCast, xDisplayNamed;
        int screens;
        const char* trace;
        const char* choice;  // the start of the one line that names the backend chosen
    } cases[] = {
        {"tavi-no-compositor", nullptr, true, true, false, 1, "ScreenCast version 4",
         "display: capture: the screen-cast portal (a Wayland session)"},
        {nullptr, "wayland", true, true, true, 1, "ScreenCast version 4",
         "display: capture: the screen-cast portal (a Wayland session)"},
        {"tavi-no-compositor", nullptr, false, true, true, 1, "only X programs are visible",
         "display: capture: X11 (a Wayland session without a usable screen-cast portal: "},
        {"tavi-no-compositor", nullptr, true, false, false, 0, "has no ScreenCast interface",
         "display: capture: none, cannot capture: a Wayland session without a usable screen-cast portal ("},
        {"tavi-no-compositor", nullptr, false, true, false, 0, "no desktop portal",
         "display: capture: none, cannot capture: a Wayland session without a usable screen-cast portal ("},
        // Not Wayland: X, and the portal is not even asked.
        {nullptr, "x11", true, true, true, 1, "display: screen ", "display: capture: X11 (not a Wayland session)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.waylandDisplay ? c.waylandDisplay : "-") + " " +
                     (c.sessionType ? c.sessionType : "-") + " " + c.trace);
        FakePortal::Script script;
        script.ownsName = c.portalOwnsName;
        script.hasScreenCast = c.portalHasScreenCast;
        portal_.setScript(script);
        // These stand in for the fixture's values during one pass of the loop and must come before
        // initialised(), which looks at them.
        ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        ScopedEnv session("XDG_SESSION_TYPE", c.sessionType);
        ScopedEnv display("DISPLAY", c.xDisplayNamed ? xDisplay : nullptr);
        TraceLog log;
        auto streamer = initialised();
        EXPECT_EQ(streamer->screenCount(), c.screens);
        EXPECT_TRUE(log.contains(c.trace));
        std::vector<std::string> choices;
        for (const std::string& line : log.lines())
            if (line.rfind("display: capture: ", 0) == 0)
                choices.push_back(line);
        // Exactly one such line may appear: a fallback to X has to be reported as the final
        // choice, not as a second one after the portal.
        ASSERT_EQ(choices.size(), 1u);
        EXPECT_EQ(choices[0].rfind(c.choice, 0), 0u) << choices[0];
        // The version shows up only if the portal was really asked, so the X11 row must come out
        // false although its portal would answer. The session type is compared only when no
        // Wayland display is named, so a row has to give at least one of the two.
        EXPECT_EQ(
            log.contains("ScreenCast version"),
            c.portalOwnsName && c.portalHasScreenCast && (c.waylandDisplay || c.sessionType == std::string("wayland")));
        // Having no screen is no error for init; it is start that must refuse, and promptly.
        if (c.screens == 0) {
            expectQuickFailure(*streamer);
            EXPECT_TRUE(log.contains("cannot start: a Wayland session without a usable screen-cast portal"));
        }
    }
}

// The rows follow the dialogue's order, from CreateSession to OpenPipeWireRemote, and break it one
// step later each time or in another manner. Whatever the step, the log has to name both the cause
// and the start that failed.
TEST_F(Portal, EveryWayTheDialogueFailsFailsTheStartAtOnceAndSaysWhy) {
    struct Case {
        const char* method;
        Answer answer;
        const char* trace;
    } cases[] = {
        {"CreateSession", Answer::RefuseCall, "the portal refused CreateSession: "},
        {"SelectSources", Answer::Fail, "the portal failed SelectSources"},
        {"Start", Answer::Cancel, "the user cancelled the screen-cast dialog"},
        {"Start", Answer::RefuseCall, "scripted refusal"},
        {"OpenPipeWireRemote", Answer::RefuseCall, "the portal refused OpenPipeWireRemote"},
        // All answered, but the stream's descriptor leads nowhere.
        {"none", Answer::Success, "cannot start the screen cast: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        FakePortal::Script script;
        // Methods not named here keep the script's default answer. "none" is no portal method, so
        // in the last row the dialogue runs to its end.
        script.answers[c.method] = c.answer;
        portal_.setScript(script);
        TraceLog log;
        auto streamer = initialised();
        expectQuickFailure(*streamer);
        EXPECT_TRUE(log.contains(c.trace));
        EXPECT_TRUE(log.contains("cannot start the screen cast"));
    }
    EXPECT_TRUE(portal_.badTokens().empty());
}

// A minute long: run on its own (ctest streamer.portal.unanswered).
TEST_F(Portal, UnansweredDialogFailsTheStartAfterAMinute) {
    FakePortal::Script script;
    script.answers["Start"] = Answer::Silent;
    portal_.setScript(script);
    auto streamer = initialised();
    // The clock starts after initialised(), so the time spent choosing the backend does not count
    // towards the minute.
    auto began = std::chrono::steady_clock::now();
    EXPECT_LT(streamer->start(), 0);
    auto took = std::chrono::steady_clock::now() - began;
    // The second below 60 allows for measuring differences; the upper limit leaves room for the
    // other calls of the dialogue but not for a second full wait.
    EXPECT_GE(took, 59s);
    EXPECT_LT(took, 90s);
    EXPECT_TRUE(log_.contains("the portal did not answer Start within 60 s"));
    EXPECT_EQ(streamer->isRunning(), 0);
}

// The portal's cursor modes are bits: 1 hides the pointer, 2 draws it into the picture, 4 sends it
// as metadata. Metadata is preferred, then the drawn pointer; if only hiding is offered, the
// option is left out. The persist mode came with version 4 of the interface, so a version 3 portal
// must not be sent it.
TEST_F(Portal, SourcesAskedForAreOneMonitorWithThePointerAsMetadataWhereOffered) {
    struct Case {
        uint32_t cursorModes, version;
        const char* cursorMode;  // nullptr: not sent
        bool persists;
    } cases[] = {{1 | 2 | 4, 4, "uint32 4", true}, {1 | 2, 4, "uint32 2", true}, {1, 3, nullptr, false}};
    for (const Case& c : cases) {
        FakePortal::Script script;
        script.cursorModes = c.cursorModes;
        script.version = c.version;
        portal_.setScript(script);
        auto streamer = initialised();
        // The result is left unchecked because this start fails on the dead descriptor; by then
        // SelectSources has been called and recorded.
        streamer->start();
        auto select = lastCall("SelectSources");
        ASSERT_TRUE(select);
        auto& options = select->options;
        // Source type 1 is a monitor. The values are compared as GVariant text, which is why the
        // type stands before the number.
        EXPECT_EQ(options["types"], "uint32 1");
        EXPECT_EQ(options["multiple"], "false");
        // Count first: operator[] on the map adds a missing key, and an option that was not sent
        // would then seem to be there.
        EXPECT_EQ(options.count("cursor_mode"), c.cursorMode ? 1u : 0u);
        if (c.cursorMode) {
            EXPECT_EQ(options["cursor_mode"], c.cursorMode);
        }
        EXPECT_EQ(options.count("persist_mode"), c.persists ? 1u : 0u);
        if (c.persists) {
            // Mode 2 asks for a permission that lasts until the user revokes it, so it also holds
            // for later runs of the program.
            EXPECT_EQ(options["persist_mode"], "uint32 2");
        }
        EXPECT_EQ(options.count("restore_token"), 0u);  // none kept yet, and never an empty one
    }
}

// Three starts in a row: the first receives a token and stores it, the second sends it but
// receives none, the third has nothing left to send.
TEST_F(Portal, RestoreTokenIsKeptForTheOwnerSentNextTimeAndForgottenWhenStartGivesNone) {
    FakePortal::Script script;
    script.restoreToken = "0d9e1c5e-token-one";
    portal_.setScript(script);
    auto streamer = initialised();
    // The start fails at the stream, yet the token must be stored, since it came with the answer
    // to Start, before the descriptor was used.
    streamer->start();
    std::string kept;
    std::getline(std::ifstream(tokenFile()), kept);
    EXPECT_EQ(kept, "0d9e1c5e-token-one");
    // The word struct is needed here because the function stat has the same name as the type.
    struct stat file {
    }, directory{};
    ASSERT_EQ(stat(tokenFile().c_str(), &file), 0);
    ASSERT_EQ(stat((state_ + "/TaviClient").c_str(), &directory), 0);
    // The token lets its holder cast again without a dialog, so neither the file nor its directory
    // may be open to other users.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(directory.st_mode & 0777, 0700u);

    // From here the portal answers Start without a token. The one on disk has been used up by that
    // start, so keeping the file would send a spent token next time.
    script.restoreToken.clear();
    portal_.setScript(script);
    streamer->start();
    // The single quotes belong to the GVariant text of a string, not to the token.
    EXPECT_EQ(lastCall("SelectSources")->options["restore_token"], "'0d9e1c5e-token-one'");
    EXPECT_NE(access(tokenFile().c_str(), F_OK), 0);

    streamer->start();
    EXPECT_EQ(lastCall("SelectSources")->options.count("restore_token"), 0u);
}

// What the last start's SelectSources asked for: the source types, the
// persist mode and the restore token ("-" for none).
struct Selected {
    std::string types, persist, token;
    bool operator==(const Selected& other) const {
        return types == other.types && persist == other.persist && token == other.token;
    }
};

// Lets GoogleTest print the three values when a comparison fails, instead of the object's raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Selected& s) {
    return out << "{" << s.types << ", " << s.persist << ", " << s.token << "}";
}

// Adds to the portal fixture what the tests of window shares need: taking what a start asked for
// as one comparable value, scripting the token of the next answer, and listing what is on the
// disk.
class PortalWindows : public Portal {
protected:
    void TearDown() override {
        // The trace is printed only for a failed test. The fixture's log still exists at this
        // point, as members are destroyed after TearDown.
        if (HasFailure())
            for (const std::string& line : log_.lines())
                std::fprintf(stderr, "trace: %s\n", line.c_str());
    }

    // The start's own result is ignored, as most callers have a dead descriptor and only the
    // request matters. If SelectSources was never called, the empty value returned matches none of
    // the expected ones.
    Selected startAndTakeSelection(StreamerIntf& streamer) {
        streamer.start();
        auto select = lastCall("SelectSources");
        if (!select)
            return {};
        auto& options = select->options;
        // A token that was not sent becomes "-", so that it differs from one sent as an empty
        // string.
        return {options["types"], options["persist_mode"],
                options.count("restore_token") ? options["restore_token"] : std::string("-")};
    }

    // Sets the token that the next answers to Start will bring, which is not the one sent with the
    // next start. The whole script is replaced, so settings made before the call are lost.
    void setStartToken(const std::string& token) {
        FakePortal::Script script;
        script.restoreToken = token;
        script.streamWidth = 500;  // a window's size, not an output's
        script.streamHeight = 700;
        portal_.setScript(script);
    }

    // Every token file in the state directory holds.
    std::vector<std::string> keptTokens() const {
        std::vector<std::string> tokens;
        // If nothing was stored yet the directory may not exist; then the loop is not entered, the
        // list is empty, and closedir is not called on the null pointer.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir((state_ + "/TaviClient").c_str()), closedir);
        for (dirent* entry = dir ? readdir(dir.get()) : nullptr; entry; entry = readdir(dir.get())) {
            std::string token;
            std::getline(std::ifstream(state_ + "/TaviClient/" + entry->d_name), token);
            // This also drops the entries "." and "..", from which no line can be read. The order
            // of the rest is the directory's, so sort before comparing more than one.
            if (!token.empty())
                tokens.push_back(token);
        }
        return tokens;
    }
};

// The source types are bits, 1 for monitors and 2 for windows. Where both are offered a window
// share asks for 1 | 2 = 3; where only monitors are, setWindow is refused and the request stays at
// 1.
TEST_F(PortalWindows, OfferedWhereThePortalCastsWindows) {
    struct Case {
        uint32_t sourceTypes;
        int choice, setWindow;
        const char* types;  // SelectSources' after setWindow
    } cases[] = {{1 | 2, kWindowsByDesktop, 0, "uint32 3"}, {1, kWindowsNone, -1, "uint32 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceTypes);
        FakePortal::Script script;
        script.sourceTypes = c.sourceTypes;
        portal_.setScript(script);
        auto streamer = initialised();
        EXPECT_EQ(streamer->windowChoice(), c.choice);
        EXPECT_EQ(streamer->windowCount(), 0);  // the desktop's dialog lists them
        _WindowInfo info{};
        EXPECT_EQ(streamer->windowInfo(0, &info), -1);
        EXPECT_EQ(streamer->setWindow(0), c.setWindow);
        EXPECT_EQ(startAndTakeSelection(*streamer).types, c.types);
    }
}

TEST_F(PortalWindows, WindowShareAsksForWindowsTooUntilAScreenIsChosen) {
    auto streamer = initialised();
    // Besides the types, the persist mode tells the two apart: 2 lasts until revoked, whereas 1
    // lasts only while the program runs.
    const Selected screen{"uint32 1", "uint32 2", "-"};
    const Selected window{"uint32 3", "uint32 1", "-"};
    EXPECT_EQ(startAndTakeSelection(*streamer), screen);
    ASSERT_EQ(streamer->setWindow(0), 0);
    EXPECT_EQ(startAndTakeSelection(*streamer), window);
    // A second start without another choice must ask for the same again: the window choice holds
    // until setScreen, not just for one start.
    EXPECT_EQ(startAndTakeSelection(*streamer), window);
    ASSERT_EQ(streamer->setScreen(0), 0);
    EXPECT_EQ(startAndTakeSelection(*streamer), screen);
}

// A window share is kept restorable while the program runs, apart from the
// screens' tokens on the disk; choosing the window entry again asks anew.
TEST_F(PortalWindows, WindowAndScreenTokensAreNeverUsedForEachOther) {
    auto streamer = initialised();
    // In this test a start sends the token from the answer before it, so each token scripted here
    // is first seen one start later, and only by the same kind of share.
    setStartToken("screen-token");
    EXPECT_EQ(startAndTakeSelection(*streamer).token, "-");

    ASSERT_EQ(streamer->setWindow(0), 0);
    setStartToken("window-token");
    EXPECT_EQ(startAndTakeSelection(*streamer).token, "-");
    // The window's token has arrived by now, but the disk must hold the screen's alone.
    EXPECT_EQ(keptTokens(), std::vector<std::string>{"screen-token"});
    EXPECT_EQ(startAndTakeSelection(*streamer).token, "'window-token'");
    // Choosing the window again drops the token in memory; otherwise the portal could restore the
    // old window without showing its dialog, and the user could not pick another.
    ASSERT_EQ(streamer->setWindow(0), 0);
    EXPECT_EQ(startAndTakeSelection(*streamer).token, "-");

    ASSERT_EQ(streamer->setScreen(0), 0);
    setStartToken("screen-token-2");
    // The screen's token has survived the window starts in between. The answer to this start then
    // replaces it on the disk with the second one.
    EXPECT_EQ(startAndTakeSelection(*streamer).token, "'screen-token'");
    EXPECT_EQ(keptTokens(), std::vector<std::string>{"screen-token-2"});
    // Another run does not restore the window share.
    auto next = initialised();
    // A second streamer stands for another run: it shares the state directory but not the first
    // one's memory, where the window's token was kept.
    ASSERT_EQ(next->setWindow(0), 0);
    EXPECT_EQ(startAndTakeSelection(*next).token, "-");
}

// On a PipeWire of its own (ctest streamer.portal.window_stream): the window
// the desktop's dialog picked reaches the receiver at its own size, until
// the window closes and the desktop takes its stream away.
TEST_F(PortalWindows, WindowStreamReachesTheReceiverUntilTheWindowCloses) {
    constexpr int kWidth = 500, kHeight = 700;
    // Held by pointer so that the test can destroy the source midway, which is how the window
    // closes.
    auto window = std::make_unique<WindowCastSource>(kWidth, kHeight, 0xff0000);
    ASSERT_NE(window->node(), 0u);
    FakePortal::Script script;
    script.node = window->node();
    script.streamWidth = kWidth;
    script.streamHeight = kHeight;
    script.pipeWireRemote = &WindowCastSource::connectToPipeWire;
    portal_.setScript(script);
    auto streamer = initialised();
    ASSERT_EQ(streamer->setWindow(0), 0);
    _EncoderSettings settings{15, 640, 360, 0, 23, 4000};
    streamer->setEncoderSettings(&settings);
    streamer->setDestination("127.0.0.1", 23000, 23002);
    // Set up before the start, so that the stream's first packets already find a listener.
    StreamDecoder decoder(23000, 23002);
    ASSERT_TRUE(decoder.valid());
    ASSERT_EQ(streamer->start(), 0);
    EXPECT_EQ(lastCall("SelectSources")->options["types"], "uint32 3");
    // Centred on black at the mode's size, its aspect kept: 257x360 in the
    // middle of 640x360.
    Picture picture;
    ASSERT_TRUE(decoder.waitForColour(320, 180, Rgb{255, 0, 0}, 10s, &picture));
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 360);
    const Rgb black{0, 0, 0};
    // The height of 700 shrinks to 360, so the width becomes 360 * 500 / 700, about 257, and the
    // window covers columns 191 to 448 or so. These four lie outside it, while 200 and 440 below
    // lie just inside.
    for (int x : {0, 150, 490, 639})
        EXPECT_TRUE(near(picture.at(x, 180), black)) << x;
    for (int x : {200, 440})
        EXPECT_TRUE(near(picture.at(x, 180), Rgb{255, 0, 0})) << x;
    // Close to the top and bottom edges, to show that the picture fills the whole height and has
    // bars only at its sides.
    for (int y : {2, 357})
        EXPECT_TRUE(near(picture.at(320, y), Rgb{255, 0, 0})) << y;
    EXPECT_EQ(streamer->isRunning(), 1);

    window.reset();
    // The end of the source is noticed on another thread, so the test waits for the trace before
    // it asks whether the streamer still runs.
    ASSERT_TRUE(log_.waitFor("the stream stops", 10s));
    EXPECT_EQ(streamer->isRunning(), 0);
    EXPECT_TRUE(log_.contains("capture: the shared window was closed"));
    // Calling stop must be harmless for a stream that has already ended by itself.
    streamer->stop();
}

// A desktop that would give two buffers gives more: the cast hands each back
// one graph cycle at a time, and with two a late loop thread holds both while
// the desktop has a picture to give.
TEST(PipeWireWindowStream, CastAsksTheDesktopForBuffersToSpare) {
    WindowCastSource window(64, 36, 0x00ff00, 2);
    ASSERT_NE(window.node(), 0u);
    // The stream is given this mailbox to fill, so the mailbox is declared first and is destroyed
    // after it.
    streamer::PictureMailbox mailbox;
    streamer::PipeWireStream stream(mailbox);
    std::string cause;
    ASSERT_TRUE(stream.open(WindowCastSource::connectToPipeWire(), window.node(), cause)) << cause;
    // The number of buffers is settled while the stream is negotiated, so it is read only after a
    // picture has come through.
    ASSERT_TRUE(mailbox.waitForPicture(10s));
    EXPECT_GE(window.buffers(), 3);
}

// A window chosen during a call gets a cast of its own, asked for with
// windows offered, and the stream goes on from it; with the dialog
// cancelled, from the screen.
TEST_F(PortalWindows, WindowStreamChosenWhileStreamingTakesOver) {
    // Green for the screen and blue for the window, so that a decoded pixel tells which of the two
    // casts it came from.
    WindowCastSource screen(640, 360, 0x00ff00), window(300, 200, 0x0000ff);
    ASSERT_NE(screen.node(), 0u);
    ASSERT_NE(window.node(), 0u);
    FakePortal::Script script;
    script.node = screen.node();
    script.pipeWireRemote = &WindowCastSource::connectToPipeWire;
    portal_.setScript(script);
    auto streamer = initialised();
    // With both sizes at 0 the stream takes the size of what is captured, so the change of source
    // shows in the picture's size as well, from 640x360 to 300x200.
    _EncoderSettings settings{15, 0, 0, 0, 23, 4000};
    streamer->setEncoderSettings(&settings);
    StreamDecoder decoder(23000, 23002);
    ASSERT_TRUE(decoder.valid());
    ASSERT_EQ(streamer->start(), 0);
    ASSERT_TRUE(decoder.waitForColour(320, 180, Rgb{0, 255, 0}, 10s));

    // The dialog cancelled: refused, and the screen goes on.
    script.answers["Start"] = Answer::Cancel;
    portal_.setScript(script);
    // During a stream setWindow goes through the dialogue itself and returns its outcome, whereas
    // before a start it only notes the choice. A refusal must leave the running cast untouched.
    EXPECT_EQ(streamer->setWindow(0), -1);
    ASSERT_TRUE(decoder.waitForColour(320, 180, Rgb{0, 255, 0}, 10s));
    EXPECT_EQ(streamer->isRunning(), 1);

    // Takes back the cancelled answer, so that Start succeeds again for the window's node.
    script.answers.clear();
    script.node = window.node();
    script.streamWidth = 300;
    script.streamHeight = 200;
    portal_.setScript(script);
    ASSERT_EQ(streamer->setWindow(0), 0);
    EXPECT_EQ(lastCall("SelectSources")->options["types"], "uint32 3");
    Picture picture;
    // The middle of the 300x200 picture. Waiting for its colour passes over green pictures that
    // were still on their way.
    ASSERT_TRUE(decoder.waitForColour(150, 100, Rgb{0, 0, 255}, 10s, &picture));
    EXPECT_EQ(picture.width, 300);
    EXPECT_EQ(picture.height, 200);
    EXPECT_EQ(streamer->isRunning(), 1);
    streamer->stop();
}

TEST_F(Portal, SessionClosedByTheDesktopIsHeardThroughItsBroadcast) {
    streamer::PortalScreenCast cast;
    std::string cause;
    ASSERT_TRUE(cast.connect(cause)) << cause;
    ASSERT_TRUE(cast.start("", cause)) << cause;
    EXPECT_EQ(cast.stream().node, 42u);
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    // The watcher is in place before the session closes, so the broadcast cannot come too early to
    // be heard. It may run on another thread, hence the lock around the flag.
    cast.watch([&] {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
        changed.notify_all();
    });
    portal_.closeSession();
    std::unique_lock<std::mutex> guard(lock);
    // The flag is tested as well as the signal, so a close reported before this wait began still
    // counts, and a spurious wake-up does not.
    EXPECT_TRUE(changed.wait_for(guard, 10s, [&] { return closed; }));
}

TEST_F(Portal, MalformedTokenFileIsNotSent) {
    // Nothing has been stored yet, so the test has to make the directory itself before it can
    // plant a file there.
    ASSERT_EQ(mkdir((state_ + "/TaviClient").c_str(), 0700), 0);
    // The space makes this no valid token. The temporary stream is closed at the end of the
    // statement, so the text is on disk before the streamer starts.
    std::ofstream(tokenFile()) << "two words\n";
    auto streamer = initialised();
    streamer->start();
    EXPECT_EQ(lastCall("SelectSources")->options.count("restore_token"), 0u);
    EXPECT_TRUE(log_.contains("malformed restore token"));
}

// The token file is outside input: a huge one is not read whole to find out
// that it holds no token.
TEST(RestoreTokenStore, AHugeFileIsReadNoFurtherThanATokenReaches) {
    char pattern[] = "/tmp/restore-tokens.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const streamer::RestoreTokenStore store(dir);
    // Has to match the name that the store derives from "HDMI-1"; with any other name both loads
    // would find no file.
    const std::string file = dir + "/screencast-HDMI-1.token";
    // Writes the given start and then stretches the file with zero bytes, which take up no disk
    // space but would fill memory if read. The assertions leave only the lambda, not the test.
    const auto makeHuge = [&file](const std::string& start) {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, start.data(), start.size()), ssize_t(start.size()));
        ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);  // 1 GiB, sparse
        close(fd);
    };
    rusage before{};
    // ru_maxrss is the highest memory use the process has reached so far and never falls, so the
    // first reading has to be taken before either load.
    getrusage(RUSAGE_SELF, &before);
    // Neither the 300 letters nor the zeros after them contain a line end, so the store must give
    // up at its own limit and return no token.
    makeHuge(std::string(300, 'a'));  // no line end in reach
    EXPECT_EQ(store.load("HDMI-1"), "");
    makeHuge("0123-4567\n");  // a token, then a gigabyte of nothing
    EXPECT_EQ(store.load("HDMI-1"), "0123-4567");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Linux counts ru_maxrss in KiB, so this allows 16 MiB of growth, far less than the 1 GiB that
    // reading a file whole would take.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB more at the peak";
    // The file goes first, because rmdir removes only an empty directory.
    unlink(file.c_str());
    rmdir(dir.c_str());
}

}  // namespace
