// Cutting the received stream into whole messages: every way of splitting a
// stream gives the same messages, whole messages go up without a copy, and a
// declared length the session cannot hold ends it instead of overflowing.
#include "MessageBytes.h"
#include "SessionBase.h"
#include "TraceRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cmtest::messageBytes;
using cmtest::TraceRecorder;
using cmtest::wholeMessage;

namespace {

// Records what the base class hands up. There is no call user, as these tests open no calls.
class FramingSession : public cm::SessionBase {
public:
    FramingSession() : cm::SessionBase(nullptr) {}

    void onMessage(const char* message, int length) override {
        // The bytes are copied because the pointer leads into the read or into the session's own
        // buffer, neither of which has to last beyond the call.
        messages.emplace_back(message, length);
        // Kept only to compare addresses, which shows whether a message was handed up in place; it
        // is not to be followed later.
        sources.push_back(message);
    }
    void onSessionClose(int reason) override { closeReasons.push_back(reason); }

    // Hands the bytes over in reads ending at the given offsets (and at the
    // end), never in empty reads, as a connection does.
    void feed(const std::string& stream, const std::vector<std::size_t>& cuts) {
        std::size_t from = 0;
        std::vector<std::size_t> ends(cuts);
        ends.push_back(stream.size());
        // Cuts at 100 and 5000 in 8192 bytes give reads of 100, 4900 and 3192 bytes. Offsets must
        // lie within the stream.
        for (std::size_t end : ends) {
            // Skips a cut at 0, a repeated one, and the final end when the last cut is already
            // there.
            if (end > from)
                onData(stream.data() + from, static_cast<unsigned int>(end - from));
            from = std::max(from, end);
        }
    }

    std::vector<std::string> messages;
    std::vector<const char*> sources;
    std::vector<int> closeReasons;
};

class SessionFramingTest : public ::testing::Test {
protected:
    void SetUp() override {
        TraceRecorder::instance().clear();
        // The sizes are 28, 36 and 1200 bytes: a header alone, a short body and a long one.
        // Together they make a stream of 1264 bytes.
        expected = {wholeMessage(0x15002, 0), wholeMessage(0x15006, 8), wholeMessage(0x15009, 1200 - 28)};
        for (const std::string& message : expected)
            stream += message;
    }

    // Besides the messages, the session must be back at rest: nothing buffered and not closed. The
    // text in what names the split, so a failure in a loop can be traced to its offsets.
    void expectWholeStream(const FramingSession& session, const std::string& what) {
        EXPECT_EQ(expected, session.messages) << what;
        EXPECT_EQ(cm::SessionBase::BS_EMPTY, session.getBufferState()) << what;
        EXPECT_EQ(0u, session.getFrameLength()) << what;
        EXPECT_TRUE(session.closeReasons.empty()) << what;
    }

    std::vector<std::string> expected;
    std::string stream;
};

TEST_F(SessionFramingTest, OneReadOfThreeMessagesHandsThemUpFromTheReadItself) {
    FramingSession session;
    session.feed(stream, {});
    expectWholeStream(session, "one read");
    ASSERT_EQ(3u, session.sources.size());
    // Equal addresses, not just equal bytes, show that the message was passed on from the read
    // without a copy.
    EXPECT_EQ(stream.data(), session.sources[0]);
    EXPECT_EQ(stream.data() + expected[0].size(), session.sources[1]);
    // No partial message arises in a single complete read, so the buffer state must never have
    // changed.
    EXPECT_EQ(0, TraceRecorder::instance().count("BufferState from"));
}

TEST_F(SessionFramingTest, EverySplitPositionYieldsTheSameMessages) {
    TraceRecorder::Silence quiet;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        FramingSession session;
        session.feed(stream, {cut});
        expectWholeStream(session, "cut at " + std::to_string(cut));
    }
}

TEST_F(SessionFramingTest, EveryPairOfSplitPositionsYieldsTheSameMessages) {
    // Every first cut against second cuts at a stride that still lands in
    // every header and body of the stream.
    TraceRecorder::Silence quiet;
    for (std::size_t first = 1; first < stream.size(); ++first) {
        // The stride of 5 is shorter than the shortest part, the 8-byte body, so none can be
        // stepped over.
        for (std::size_t second = first + 1; second < stream.size(); second += 5) {
            FramingSession session;
            session.feed(stream, {first, second});
            expectWholeStream(session, "cuts at " + std::to_string(first) + ", " + std::to_string(second));
            // The checks in the helper do not leave this loop, so it stops itself at the first bad
            // pair and spares the output thousands of repeats.
            if (HasFailure())
                return;
        }
    }
}

TEST_F(SessionFramingTest, OneBytePerReadWalksThroughBothPartialStates) {
    // 36 bytes in all: the first gives a partial header, the 28th completes it, and the 36th
    // completes the message.
    const std::string message = wholeMessage(0x1500D, 8);
    FramingSession session;
    session.onData(message.data(), 1);
    EXPECT_EQ(cm::SessionBase::BS_PART_HEADER, session.getBufferState());
    for (std::size_t i = 1; i < 28; ++i)
        session.onData(message.data() + i, 1);
    EXPECT_EQ(cm::SessionBase::BS_PART_BODY, session.getBufferState());
    // The frame length is what has been collected so far, not the 36 bytes the header declares.
    EXPECT_EQ(28u, session.getFrameLength());
    // Stops one byte short, so the check below can show that nothing goes up early.
    for (std::size_t i = 28; i + 1 < message.size(); ++i)
        session.onData(message.data() + i, 1);
    EXPECT_TRUE(session.messages.empty());
    session.onData(message.data() + message.size() - 1, 1);
    EXPECT_EQ(std::vector<std::string>{message}, session.messages);
    EXPECT_EQ(cm::SessionBase::BS_EMPTY, session.getBufferState());
    TraceRecorder& trace = TraceRecorder::instance();
    // The numbers are the states just walked through: 0 is empty, 1 a partial header, 2 a partial
    // body.
    const int toHeader = trace.find("BufferState from 0 to 1");
    const int toBody = trace.find("BufferState from 1 to 2");
    const int toEmpty = trace.find("BufferState from 2 to 0");
    ASSERT_GE(toHeader, 0);
    EXPECT_LT(toHeader, toBody);
    EXPECT_LT(toBody, toEmpty);
}

TEST_F(SessionFramingTest, ReadEndingRightAfterAHeaderWaitsForTheBody) {
    FramingSession session;
    // Only the header of the 1200-byte message is fed; its declared body keeps the session
    // waiting.
    session.feed(expected[2].substr(0, 28), {});
    EXPECT_EQ(cm::SessionBase::BS_PART_BODY, session.getBufferState());
    EXPECT_EQ(28u, session.getFrameLength());
    EXPECT_TRUE(session.messages.empty());
}

// A header-only message whose header completes at the very end of a read
// is whole: it must not wait for bytes of the next message.
TEST_F(SessionFramingTest, HeaderOnlyMessageCompletingAReadIsHandedUpAtOnce) {
    FramingSession session;
    // Reads of 10 and 18 bytes: the second completes the header, and with a body length of 0 that
    // is the whole message.
    session.feed(expected[0], {10});
    EXPECT_EQ(std::vector<std::string>{expected[0]}, session.messages);
    EXPECT_EQ(cm::SessionBase::BS_EMPTY, session.getBufferState());
}

TEST_F(SessionFramingTest, LongMessagesWithinTheLimitsAreHandedUp) {
    // The limit of 8192 bytes applies to messages that have to be put together. One that arrives
    // in a single read is handed up from there and may be longer, as the 10000-byte case shows.
    struct Case {
        const char* what;
        std::uint32_t bodyLength;
        std::vector<std::size_t> cuts;
    } cases[] = {
        {"8192 bytes in pieces, the most that can be put together", 8192 - 28, {100, 5000}},
        {"10000 bytes in one read", 10000 - 28, {}},
    };
    for (const Case& c : cases) {
        const std::string message = wholeMessage(0x15006, c.bodyLength);
        FramingSession session;
        session.feed(message, c.cuts);
        EXPECT_EQ(std::vector<std::string>{message}, session.messages) << c.what;
        EXPECT_TRUE(session.closeReasons.empty()) << c.what;
    }
}

TEST_F(SessionFramingTest, DeclaredLengthsThatCannotBeHeldEndTheSession) {
    // The last three cases aim at 32-bit overflow. Adding the 28-byte header to 0xFFFFFFFF wraps
    // round to 27, and to 0xFFFFFFFF - 27 it gives 0, so a total kept in 32 bits would look small
    // enough to accept.
    struct Case {
        const char* what;
        std::uint32_t bodyLength;
        std::size_t cut;  // where the first read ends
    } cases[] = {
        {"8193 bytes, first read holds the header and some body", 8193 - 28, 100},
        {"8193 bytes, first read ends inside the header", 8193 - 28, 10},
        {"largest body length", 0xFFFFFFFFu, 28},
        {"largest body length, header in pieces", 0xFFFFFFFFu, 3},
        {"total of exactly 2^32", 0xFFFFFFFFu - 27, 40},
    };
    for (const Case& c : cases) {
        TraceRecorder::instance().clear();
        const std::string leading = expected[1];
        // A good message comes before the bad one and must still go up; another follows and must
        // not. The bad one carries just 200 body bytes, whatever it declares.
        const std::string stream = leading + messageBytes(0x15006, c.bodyLength, 200) + expected[1];
        FramingSession session;
        // Cuts count from the start of the bad message. With 36 bytes leading, a cut of 100 ends
        // the first read at 136, after the bad header and 72 body bytes.
        session.feed(stream, {leading.size() + c.cut});
        EXPECT_EQ(std::vector<std::string>{leading}, session.messages) << c.what;
        // The list must hold a single reason: the second read, which comes after the failure, may
        // not report it again.
        EXPECT_EQ(std::vector<int>{cm::SessionBase::BadStreamReason}, session.closeReasons) << c.what;
        EXPECT_EQ(1, TraceRecorder::instance().count("session onError for reason -11.")) << c.what;
        EXPECT_EQ(0u, session.getFrameLength()) << c.what;
        // Nothing more is taken from a stream whose boundaries are lost.
        session.feed(expected[1], {});
        EXPECT_EQ(1u, session.messages.size()) << c.what;
    }
}

TEST_F(SessionFramingTest, SendWithoutAConnectionIsRefused) {
    FramingSession session;
    // This session was never given a connection; the refusal is a return value and a trace line,
    // not a close.
    EXPECT_EQ(-2, session.send(expected[1].data(), static_cast<int>(expected[1].size())));
    EXPECT_EQ(1, TraceRecorder::instance().count("session send, no connection!"));
}

}  // namespace
