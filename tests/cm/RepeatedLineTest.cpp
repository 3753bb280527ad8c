// The rate limit of trace lines that the network can repeat, on a clock of
// the test's own.
#include "EngineTrace.h"
#include "TraceRecorder.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

std::chrono::steady_clock::time_point testNow;
std::chrono::steady_clock::time_point testClock() { return testNow; }

struct Occurrence {
    std::chrono::milliseconds after;  // since the one before
    bool written;
    unsigned long leftOut;  // when written
};

TEST(RepeatedLine, TheFirstIsWrittenThenOnePerIntervalWithTheCountLeftOut) {
    const Occurrence occurrences[] = {
        {0ms, true, 0},      // the first, at once
        {1ms, false, 0},     // a flood within the interval is counted
        {2000ms, false, 0},  //
        {7998ms, false, 0},  // 9999 ms after the first
        {1ms, true, 3},      // 10 s after it: written, with the three left out
        {10000ms, true, 0},  // nothing left out since
        {60000ms, true, 0},  // long quiet: written as the first was
        {5ms, false, 0},     //
        {10000ms, true, 1},
    };
    RepeatedLine line(10s, &testClock);
    for (const Occurrence& occurrence : occurrences) {
        testNow += occurrence.after;
        unsigned long leftOut = 99;
        SCOPED_TRACE(testNow.time_since_epoch().count());
        ASSERT_EQ(line.admit(leftOut), occurrence.written);
        if (occurrence.written) {
            EXPECT_EQ(leftOut, occurrence.leftOut);
        }
    }
}

TEST(RepeatedLine, TheMacroKeepsTheFirstLinesTextAndCountsEachPlaceOnItsOwn) {
    cmtest::TraceRecorder& trace = cmtest::TraceRecorder::instance();
    trace.clear();
    for (int i = 0; i < 1000; ++i) {
        ENGINE_TRACE_REPEATED(kTraceError, "Test::flood", "datagram %d dropped", i);
        ENGINE_TRACE_REPEATED(kTraceInfo, "Test::other", "request");
    }
    const auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_NE(lines[0].text.find("(Test::flood) datagram 0 dropped"), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - 9), "0 dropped");
    EXPECT_NE(lines[1].text.find("(Test::other) request"), std::string::npos) << lines[1].text;
}

}  // namespace
