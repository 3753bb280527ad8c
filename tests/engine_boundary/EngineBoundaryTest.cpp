// The engine as the client sees it: libSteward.so, createSteward and the
// interface. Runs in a network namespace with a virtual display of two
// monitors and a sound server with two sinks.
#include "Logbook.h"
#include "StewardIntf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The engine gets its callbacks at creation. These do nothing and hold no state, so one object can
// serve two engines at once, and the tests judge an engine by its return values and its log.
class NullNotify : public StewardNotify {
public:
    void onServerDetected(const _ServerInfo*) override {}
    void onCallEnd(const Reason&) override {}
    void onCallUpdate(bool) override {}
};

// Has nm list the symbols a library defines for others and keeps the third field of each line, the
// name after address and type. If nm can't be run the set is empty, which fails the comparison in
// the test instead of passing it.
std::set<std::string> definedDynamicSymbols(const char* library) {
    const std::string command = std::string("nm -D --defined-only ") + library;
    // A stream from popen must be closed with pclose, which also waits for the child; unique_ptr
    // skips the deleter when popen gave null.
    std::unique_ptr<FILE, decltype(&pclose)> nm(popen(command.c_str(), "r"), &pclose);
    std::set<std::string> symbols;
    char line[1024];
    while (nm && std::fgets(line, sizeof line, nm.get())) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (!name.empty())
            symbols.insert(name);
    }
    return symbols;
}

TEST(EngineExports, EachLibraryExportsOnlyItsEntryPoints) {
    // Whole sets are compared, so an extra export fails the test just as a missing one does.
    EXPECT_EQ(std::set<std::string>{"createSteward"}, definedDynamicSymbols(LIBSTEWARD));
    EXPECT_EQ((std::set<std::string>{"logFlush", "logModuleInitByConfigFile", "trace", "trace_fun"}),
              definedDynamicSymbols(LIBLOGBOOK));
}

// The engine reads "log.properties" from the working directory: each test
// runs in a scratch directory whose configuration keeps every level.
class Engine : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // Process id plus test name keeps runs side by side, and tests within one run, from
        // sharing a log file whose lines are counted.
        dir_ = fs::temp_directory_path() / ("engine-boundary-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // Must precede both the relative write below and the first createSteward in the test body.
        fs::current_path(dir_);
        // The temporary stream closes at the end of this statement, so the configuration is
        // complete on disk before an engine looks for it.
        std::ofstream("log.properties") << "log4cplus.logger.tavi_cm=TRACE, out\n"
                                           "log4cplus.appender.out=log4cplus::FileAppender\n"
                                           "log4cplus.appender.out.File=tavi_cm.log\n"
                                           "log4cplus.appender.out.layout=log4cplus::PatternLayout\n"
                                           "log4cplus.appender.out.layout.ConversionPattern=%m%n\n";
    }
    void TearDown() override {
        // Leaves the scratch directory before removing it, so the process never stands in a
        // deleted one.
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    // Flushes first, then reads the whole file afresh. A log that doesn't exist yet reads as an
    // empty string.
    std::string log() const {
        logFlush();
        std::ifstream in(dir_ / "tavi_cm.log");
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // Lines from the engine's own threads come when those threads get to them.
    bool logShows(const std::string& what, std::size_t times) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Counts before looking at the clock, so lines already there succeed at once; more than
        // the wanted number also counts as success.
        while (occurrences(log(), what) < times) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    static std::size_t occurrences(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    // Outlives the engines that point to it: they are locals of the test bodies, gone before the
    // fixture is.
    NullNotify notify_;
    fs::path previous_;
    fs::path dir_;
};

TEST_F(Engine, EachFactoryCallInitialisesTracingAndBuildsItsOwnEngine) {
    std::unique_ptr<StewardIntf> first(createSteward(&notify_));
    std::unique_ptr<StewardIntf> second(createSteward(&notify_));
    ASSERT_TRUE(first && second);
    ASSERT_NE(nullptr, first->streamer());
    EXPECT_EQ(first->streamer(), first->streamer());
    EXPECT_NE(first->streamer(), second->streamer());

    // Waiting for both threads comes before the snapshot below, whose exact counts would miss a
    // second set-up.
    EXPECT_TRUE(logShows("Steward::recvProc running", 2)) << "each engine runs its own discovery thread";
    const std::string lines = log();
    EXPECT_EQ(2u, occurrences(lines, "(createSteward) ")) << lines;
    EXPECT_EQ(2u, occurrences(lines, "(Steward::Steward) ")) << lines;
}

TEST_F(Engine, CaptureSourcesAreThoseOfTheMediaLibrary) {
    std::unique_ptr<StewardIntf> engine(createSteward(&notify_));
    ASSERT_TRUE(engine);
    StreamerIntf* media = engine->streamer();

    EXPECT_EQ(2, engine->screenCount());
    // Screens count from 0: with two monitors 1 is the last valid index and 2 is refused.
    EXPECT_EQ(0, engine->setScreen(1));
    EXPECT_EQ(-1, engine->setScreen(2));
    EXPECT_EQ(media->audioDeviceCount(), engine->audioDeviceCount());
    ASSERT_GE(engine->audioDeviceCount(), 1);
    char viaEngine[128] = {};
    char direct[128] = {};
    EXPECT_EQ(0, engine->audioDeviceName(0, viaEngine));
    EXPECT_EQ(0, media->audioDeviceName(0, direct));
    EXPECT_STREQ(direct, viaEngine);
    EXPECT_EQ(-1, engine->audioDeviceName(engine->audioDeviceCount(), viaEngine));
    // -4 is accepted without naming a listed device, and -5 just below it is refused.
    EXPECT_EQ(0, engine->setAudioDevice(-4));
    EXPECT_EQ(0, engine->setAudioDevice(0));
    EXPECT_EQ(-1, engine->setAudioDevice(-5));
    // An X display: windows come from a list (none here but popups).
    EXPECT_EQ(kWindowsListed, engine->windowChoice());
    EXPECT_EQ(media->windowCount(), engine->windowCount());
    _WindowInfo window{};
    EXPECT_EQ(-1, engine->windowInfo(engine->windowCount(), &window));
    EXPECT_EQ(-1, engine->setWindow(0x7ffffff));

    const std::string lines = log();
    EXPECT_NE(std::string::npos, lines.find("(Steward::screenCount) 2")) << lines;
    // The logged number is the screen asked for, not the result, so the refused 2 appears as well.
    EXPECT_NE(std::string::npos, lines.find("(Steward::setScreen) 1")) << lines;
    EXPECT_NE(std::string::npos, lines.find("(Steward::setScreen) 2")) << lines;
    EXPECT_NE(std::string::npos, lines.find("(Steward::setWindow) 0x7ffffff: -1")) << lines;
}

TEST_F(Engine, DiscoveryEndsForGoodWithStopServerDetecting) {
    std::unique_ptr<StewardIntf> engine(createSteward(&notify_));
    ASSERT_TRUE(engine);
    EXPECT_EQ(0, engine->startServerDetecting());
    EXPECT_EQ(0, engine->stopServerDetecting());
    // Stopping works once: the second call finds nothing to stop, and a later start fails too.
    EXPECT_EQ(-1, engine->stopServerDetecting());
    EXPECT_NE(0, engine->startServerDetecting()) << "the socket is gone";

    const std::string lines = log();
    EXPECT_NE(std::string::npos, lines.find("(Steward::stopServerDetecting) stopServerDetecting now")) << lines;
    EXPECT_NE(std::string::npos, lines.find("(Steward::startServerDetecting) sendto ret:")) << lines;
}

TEST_F(Engine, DeletingTheEngineEndsItsDiscoveryThread) {
    std::unique_ptr<StewardIntf> engine(createSteward(&notify_));
    ASSERT_TRUE(engine);
    EXPECT_EQ(0, engine->startServerDetecting());
    // Taken after detection has started, so the limit covers the destructor alone, which must not
    // sit out a long receive.
    const auto started = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // The log stays readable after the engine is deleted, since the trace functions come from a
    // library of their own.
    EXPECT_TRUE(logShows("recvfrom: stopped, socket closed", 1)) << "the thread ended";
}

}  // namespace
