// The session transport over a real connection in a private network
// namespace: back-pressure from a peer that stops reading, and the orderly
// end of a session whose peer goes away while calls are open.
#include "ICallUser.h"
#include "INewConnectionHandler.h"
#include "IOThread.h"
#include "IoThreadRunner.h"
#include "MessageBytes.h"
#include "SessionBase.h"
#include "TcpConnection.h"
#include "TcpConnector.h"
#include "TestPeer.h"
#include "TraceRecorder.h"

#include <ace/INET_Addr.h>
#include <ace/Reactor.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <cstdlib>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using cmtest::TestPeer;
using cmtest::TraceRecorder;

namespace {

// Calls are named by their place in the list, since their addresses differ from run to run.
std::string callText(const std::shared_ptr<cm::Call>& call, const std::vector<std::shared_ptr<cm::Call>>& known) {
    for (std::size_t i = 0; i < known.size(); ++i)
        if (known[i] == call)
            return "call " + std::to_string(i);
    return "unknown call";
}

// Records call ends as trace markers, so their order against the session's
// own lines shows.
class RecordingCallUser : public cm::ICallUser {
public:
    void onCallIn(std::shared_ptr<cm::Call>, const cm::_CallInfo&, const cm::_MediaDesp&) override {}
    void onCallAccepted(std::shared_ptr<cm::Call>, const cm::_MediaDesp&) override {}
    void onCallRejected(std::shared_ptr<cm::Call>, const int&) override {}
    void onConnectCall(std::shared_ptr<cm::Call>, const cm::_MediaDesp&) override {}
    void onCallEnd(std::shared_ptr<cm::Call> call, const int& reason) override {
        // The marker goes into the same record as the engine's lines, so positions in it can be
        // compared. The calls list must be filled before a call can end, as this runs on the IO
        // thread without a lock.
        TraceRecorder::instance().mark("onCallEnd " + callText(call, calls) + " " + std::to_string(reason));
    }
    void onCallUpdate(std::shared_ptr<cm::Call>, const cm::_MediaDesp&) override {}
    void onRequestIFrame(std::shared_ptr<cm::Call>) override {}

    std::vector<std::shared_ptr<cm::Call>> calls;
};

// Only the identity of a call matters here: the pointers are never followed.
std::shared_ptr<cm::Call> identityOnlyCall(int* tag) {
    // The address of an int serves as the call's identity. The deleter does nothing, because the
    // int belongs to the test and no Call exists to be destroyed.
    return std::shared_ptr<cm::Call>(reinterpret_cast<cm::Call*>(tag), [](cm::Call*) {});
}

// A session that connects itself the way the client session does.
class TransportSession : public cm::SessionBase, public cm::INewConnectionHandler {
public:
    TransportSession(cm::ICallUser* callUser, cm::IOThread& io) : cm::SessionBase(callUser), io(io) {}

    // Meant to run on the IO thread, whose reactor the connector uses.
    void connectTo(const std::string& host, std::uint16_t port) {
        connection = new cm::TcpConnection(this, &io);
        connector.reset(new cm::TcpConnector(io.reactor()));
        connector->connectTo(connection, ACE_INET_Addr(port, host.c_str()));
    }

    void onNewConnection(cm::TcpConnection* newConnection) override {
        // The connector serves a single attempt, so it is given up whatever the outcome.
        connector.reset();
        if (newConnection->isOpened())
            newConnection->attach(this);
        else
            dropConnection();
        connected = newConnection->isOpened();
        // Raised last: the test waits for this count and then reads connected at once.
        ++outcomes;
    }

    void onMessage(const char*, int) override {}
    void onSessionClose(int reason) override {
        TraceRecorder::instance().mark("onSessionClose " + std::to_string(reason));
        // Stored before closes goes up, because tests wait for closes and then read the reason.
        closeReason = reason;
        ++closes;
    }

    // Our own side of the socket stops taking output: the next write fails.
    void shutDownWriting() { shutdown(connection->get_handle(), SHUT_WR); }

    bool wantsOutput() const {
        // GET_MASK only reads the events registered for the connection and ignores the 0.
        // WRITE_MASK among them means that output is waiting for the socket. Without a connection
        // the answer is false.
        return connection && (connection->reactor()->mask_ops(connection, 0, ACE_Reactor::GET_MASK) &
                              ACE_Event_Handler::WRITE_MASK) != 0;
    }

    std::atomic<int> outcomes{0};
    std::atomic<bool> connected{false};
    std::atomic<int> closes{0};
    std::atomic<int> closeReason{0};

private:
    cm::IOThread& io;
    std::unique_ptr<cm::TcpConnector> connector;
};

class SessionTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        TraceRecorder::instance().clear();
        ASSERT_EQ(0, io.start(true));
        // Held as a plain pointer because the queue takes the session over in TearDown; the
        // fixture must not delete it.
        session = new TransportSession(&callUser, io);
    }

    void TearDown() override {
        if (HasFailure())
            TraceRecorder::instance().print();
        // Sessions go the way the engine lets them go: through the queue.
        io.postEvent(session);
        // The session refers to callUser and io, which go away with the fixture. The trace line
        // shows that the IO thread has got as far as destroying the connection; after two seconds
        // the wait is given up.
        cmtest::waitUntil([this]() { return TraceRecorder::instance().count("~TcpConnection") > 0; }, 2000);
    }

    void connect(TestPeer& peer) {
        // The attempt begins on the IO thread and is completed there later, so this thread is free
        // to accept and then wait for the outcome.
        cmtest::runOnThread(io, [&]() { session->connectTo(TestPeer::ownAddress(), peer.port()); });
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(cmtest::waitUntil([this]() { return session->outcomes > 0; }));
        ASSERT_TRUE(session->connected);
    }

    int largestPendingSendBuffer() const {
        int largest = 0;
        for (const cmtest::TraceLine& line : TraceRecorder::instance().lines()) {
            const std::size_t at = line.text.find("doSend buf:");
            // The searched text is 11 characters long, so parsing starts right behind it: "doSend
            // buf:800" gives 800. atoi stops at the first character that is not a digit.
            if (at != std::string::npos)
                largest = std::max(largest, std::atoi(line.text.c_str() + at + 11));
        }
        return largest;
    }

    cm::IOThread io;
    RecordingCallUser callUser;
    TransportSession* session = nullptr;
};

// The number serves as message id and shapes the body, so a lost or misplaced message cannot pass
// for its neighbour. Each is 1200 bytes long.
std::string numberedMessage(std::uint32_t number) { return cmtest::wholeMessage(number, 1200 - 28); }

TEST_F(SessionTransportTest, SlowPeerFillsBufferThenQueueThenEverythingArrivesInOrder) {
    TestPeer peer(TestPeer::ownAddress(), 4096);
    connect(peer);
    const int attempts = 20000;
    int accepted = 0, refusal = 0;
    // The sends form one piece of work, so the loop cannot flush pending output between them. With
    // the peer not reading, the socket fills first and then the session's own buffers.
    cmtest::runOnThread(io, [&]() {
        for (; accepted < attempts; ++accepted) {
            const std::string message = numberedMessage(accepted);
            refusal = session->send(message.data(), static_cast<int>(message.size()));
            if (refusal != 0)
                break;
        }
    });
    // The loop breaks before counting the refused message, so accepted is the number of messages
    // taken. Reaching the full number of attempts would mean that no refusal came.
    ASSERT_LT(accepted, attempts);
    EXPECT_EQ(-1, refusal);
    // Messages are 1200 bytes long, so a block may stop filling up to that much short of its size.
    EXPECT_GE(largestPendingSendBuffer(), int(cm::SessionBase::SendBlockSize) - 1200);
    EXPECT_TRUE(session->wantsOutput());

    std::string received;
    // Exactly the accepted messages are expected. A piece of the refused one in the stream would
    // shift the bytes that follow.
    ASSERT_TRUE(peer.read(received, std::size_t(accepted) * 1200, 20000));
    for (int i = 0; i < accepted; ++i)
        ASSERT_EQ(numberedMessage(i), received.substr(std::size_t(i) * 1200, 1200)) << "message " << i;
    // Nothing pending any more: output interest is given back.
    EXPECT_TRUE(cmtest::waitUntil([this]() {
        // Starts as true, so a round whose work did not run counts as not yet done. The mask is
        // read on the IO thread, where it is changed.
        bool wants = true;
        cmtest::runOnThread(io, [&]() { wants = session->wantsOutput(); });
        return !wants;
    }));
    // Carries the number of the refused message: a refusal is temporary, and the same message goes
    // through once the backlog is gone.
    const std::string after = numberedMessage(accepted);
    int result = -100;
    cmtest::runOnThread(io, [&]() { result = session->send(after.data(), int(after.size())); });
    EXPECT_EQ(0, result);
    ASSERT_TRUE(peer.read(received, after.size()));
    EXPECT_EQ(after, received);
    EXPECT_EQ(0, session->closes);
}

TEST_F(SessionTransportTest, PeerCloseEndsEveryCallThenClosesThenTellsTheSession) {
    TestPeer peer(TestPeer::ownAddress());
    connect(peer);
    int tags[2];
    // Set before the peer closes, because the IO thread looks the calls up in this list as they
    // end.
    callUser.calls = {identityOnlyCall(&tags[0]), identityOnlyCall(&tags[1])};
    // Put in reverse: the calls are told in key order.
    session->putCall(cm::CallBase{7, 2}, callUser.calls[1]);
    session->putCall(cm::CallBase{7, 1}, callUser.calls[0]);
    peer.closeAccepted();
    ASSERT_TRUE(cmtest::waitUntil([this]() { return session->closes > 0; }));
    EXPECT_EQ(1, session->closes);
    EXPECT_EQ(-6, session->closeReason);
    TraceRecorder& trace = TraceRecorder::instance();
    // These positions spell out the whole order: the close is logged, the calls are ended, the
    // connection is closed, and only then is the session told.
    const int closeLine = trace.find("session onClose for reason -6.");
    const int first = trace.find("onCallEnd call 0 -6");
    const int second = trace.find("onCallEnd call 1 -6");
    const int closed = trace.find("close connection ");
    const int told = trace.find("onSessionClose -6");
    ASSERT_GE(closeLine, 0);
    EXPECT_LT(closeLine, first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, closed);
    EXPECT_LT(closed, told);
    EXPECT_EQ(1, trace.count("onCallEnd call 0"));
    EXPECT_EQ(1, trace.count("onCallEnd call 1"));
    // Ending the calls also takes them out of the table.
    EXPECT_FALSE(session->findCall(cm::CallBase{7, 1}));
    // Starts at 0, a success, so the -2 has to come from send itself.
    int result = 0;
    cmtest::runOnThread(io, [&]() { result = session->send("x", 1); });
    EXPECT_EQ(-2, result);
}

TEST_F(SessionTransportTest, WriteFailureEndsTheSessionOnceWithMinusSix) {
    TestPeer peer(TestPeer::ownAddress());
    connect(peer);
    const std::string message = numberedMessage(1);
    int first = -100, second = -100;
    // One piece of work keeps the loop out: both results come from send directly, and the session
    // has ended by the time runOnThread returns, so the checks below need no polling.
    cmtest::runOnThread(io, [&]() {
        session->shutDownWriting();
        first = session->send(message.data(), int(message.size()));
        second = session->send(message.data(), int(message.size()));
    });
    // The failure is reported through the session's end, not by send.
    EXPECT_EQ(0, first);
    // The first failure has already taken the connection away, so the second call is refused and
    // does not report the end again.
    EXPECT_EQ(-2, second);
    EXPECT_EQ(1, session->closes);
    EXPECT_EQ(-6, session->closeReason);
    TraceRecorder& trace = TraceRecorder::instance();
    // Writing to a socket shut down for output fails with EPIPE. A single such line shows that the
    // second send did not reach the socket.
    EXPECT_EQ(1, trace.count("errno:" + std::to_string(EPIPE)));
    EXPECT_EQ(1, trace.count("session onError for reason -6."));
}

TEST_F(SessionTransportTest, CallTableIsSafeFromOtherThreads) {
    TestPeer peer(TestPeer::ownAddress());
    connect(peer);
    int tags[2] = {};
    const std::shared_ptr<cm::Call> call = identityOnlyCall(&tags[0]);
    const std::shared_ptr<cm::Call> resident = identityOnlyCall(&tags[1]);
    // The first number differs from the 1 used by the changing thread, so neither of these two
    // keys is ever touched by it.
    const cm::CallBase residentKey{2, 0};
    const cm::CallBase absentKey{3, 0};
    session->putCall(residentKey, resident);
    // One thread changes the table while the IO thread reads it, until the
    // reader has made its rounds: a call that stays must always be found, one
    // never put never.
    constexpr int kRounds = 200;
    std::atomic<int> rounds(0);
    std::thread changer([&]() {
        std::uint32_t i = 0;
        // Whole rounds of 64, so that the table ends the same way every time.
        while (rounds < kRounds || i % 64 != 0) {
            // Each step puts one key and erases the one half a round away: step 0 puts 0 and
            // erases 32, step 32 puts 32 and erases 0. About half the keys are therefore present
            // at any time.
            session->putCall(cm::CallBase{1, i % 64}, call);
            session->eraseCall(cm::CallBase{1, (i + 32) % 64});
            ++i;
        }
    });
    // Failures are counted, not asserted inside the loops, which make 200 * 50 * 64 = 640000
    // lookups. The plain ints are written on the IO thread and read after its work is done.
    int residentMissed = 0, absentFound = 0, wrongCall = 0;
    // Only this thread raises rounds; the changing thread reads it to learn when it may finish.
    for (; rounds < kRounds; ++rounds) {
        cmtest::runOnThread(io, [&]() {
            for (int repeat = 0; repeat < 50; ++repeat) {
                residentMissed += session->findCall(residentKey) == resident ? 0 : 1;
                absentFound += session->findCall(absentKey) ? 1 : 0;
                for (std::uint32_t i = 0; i < 64; ++i) {
                    const std::shared_ptr<cm::Call> found = session->findCall(cm::CallBase{1, i});
                    // Finding nothing is fine here, as the key may just have been erased. Only a
                    // pointer to some other call is wrong.
                    wrongCall += found && found != call ? 1 : 0;
                }
            }
        });
    }
    // The table must be at rest before its final contents are checked.
    changer.join();
    EXPECT_EQ(0, residentMissed);
    EXPECT_EQ(0, absentFound);
    EXPECT_EQ(0, wrongCall);
    // The last round took out the keys 0..31 after putting them, and put
    // 32..63 after taking them out.
    for (std::uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(i >= 32, session->findCall(cm::CallBase{1, i}) == call) << "call " << i;
}

}  // namespace
