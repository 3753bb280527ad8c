// TCP connections inside a private network namespace: the outcome of each
// kind of connect attempt, the end of an established connection, bytes that
// come before the user, and the socket set-up.
#include "ConnectionDoubles.h"
#include "IOThread.h"
#include "ReactorThreadImp.h"
#include "IoThreadRunner.h"
#include "ManualClock.h"
#include "TcpConnection.h"
#include "TcpConnector.h"
#include "TestPeer.h"
#include "TraceRecorder.h"

#include <ace/INET_Addr.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

using cmtest::RecordingHandler;
using cmtest::RecordingUser;
using cmtest::TestPeer;
using cmtest::TraceRecorder;

namespace {

// Emulated host 1, made to drop everything by with-silent-host.
const char* const SilentHost = "192.0.2.11";

// Creates, connects and deletes the connection and its connector on the IO thread through
// runOnThread, while the test thread waits on the counts kept by the handler, the user and the
// trace recorder. The recorder is one instance for the whole program, so SetUp empties it, or
// lines of an earlier test would be counted here.
class TcpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        TraceRecorder::instance().clear();
        ASSERT_EQ(0, io.start(true));
    }

    void TearDown() override {
        if (HasFailure())
            TraceRecorder::instance().print();
        // Runs while io is still alive, since members are destroyed only after TearDown. A test
        // that never used the fixture's pair leaves both pointers null, and deleting null does
        // nothing.
        cmtest::runOnThread(io, [this]() {
            delete connector;
            delete connection;
        });
    }

    // Starts an attempt on the IO thread; the connector's result.
    int connectTo(RecordingHandler& handler, const std::string& host, std::uint16_t port) {
        // A value that differs from the -1 one test expects, so a task that never ran cannot pass
        // for a connector's result.
        int result = -100;
        EXPECT_TRUE(cmtest::runOnThread(io, [&]() {
            connection = new cm::TcpConnection(&handler, &io);
            connector = new cm::TcpConnector(io.reactor());
            result = connector->connectTo(connection, ACE_INET_Addr(port, host.c_str()));
        }));
        return result;
    }

    // Waits for the first outcome, then a little longer for a second one
    // that must not come.
    void expectOneOutcome(RecordingHandler& handler, bool opened, int timeoutMs = 10000) {
        // A fatal failure only leaves this helper, not the test that called it. Tests that go on
        // to use the connection therefore wrap connectToPeer in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(cmtest::waitUntil([&]() { return handler.count() > 0; }, timeoutMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(1, handler.count());
        EXPECT_EQ(opened, handler.lastOpened());
    }

    // A connection to the peer, accepted and reported opened.
    void connectToPeer(RecordingHandler& reported) {
        // The result is not looked at, because the handler's outcome decides. The kernel can
        // complete the handshake from the listen backlog, so connecting before accept() is no
        // problem.
        connectTo(reported, TestPeer::ownAddress(), peer.port());
        ASSERT_TRUE(peer.accept());
        expectOneOutcome(reported, true);
    }

    int socketOption(int level, int name) {
        // Stays -1 when getsockopt fails, so a missing option shows up as a wrong value and not as
        // leftover memory.
        int value = -1;
        socklen_t size = sizeof value;
        cmtest::runOnThread(io, [&]() { getsockopt(connection->get_handle(), level, name, &value, &size); });
        return value;
    }

    // Everything the connection may still call lives until TearDown has
    // deleted it.
    cm::IOThread io;
    RecordingUser user;
    RecordingHandler handler;
    // Built with the user, so the user hears of the close without an attach() in the test. The
    // plain handler above leaves the connection without a user until a test attaches one.
    RecordingHandler attachingHandler{&user};
    TestPeer peer{TestPeer::ownAddress()};
    cm::TcpConnection* connection = nullptr;
    cm::TcpConnector* connector = nullptr;
};

TEST_F(TcpConnectionTest, AcceptedConnectGivesOneOpenedOutcomeAfterItsLogLine) {
    ASSERT_NO_FATAL_FAILURE(connectToPeer(handler));
    TraceRecorder& trace = TraceRecorder::instance();
    const int registered = trace.find("new connection from " + TestPeer::ownAddress());
    ASSERT_GE(registered, 0);
    // find() gives -1 for a line that never came. As registered is at least 0 here, a missing
    // onNewConnection fails this check just as a wrong order does.
    EXPECT_LT(registered, trace.find("onNewConnection"));
}

TEST_F(TcpConnectionTest, RefusedConnectGivesOneFailedOutcome) {
    const std::string own = TestPeer::ownAddress();
    // The port was bound for a moment and released again, so the connect meets an address that
    // exists but has no listener.
    connectTo(handler, own, TestPeer::unusedPort(own));
    expectOneOutcome(handler, false);
}

TEST_F(TcpConnectionTest, UnansweredConnectFailsOnceAfterThreeSeconds) {
    // Taken before the attempt starts, so the measured time covers all of it. The lower bound
    // leaves 100 ms of slack under three seconds: 2950 ms would pass, 2800 ms would not.
    const auto started = std::chrono::steady_clock::now();
    // The -1 comes back while the attempt is still pending; the handler hears of the failure only
    // when the time-out has run.
    EXPECT_EQ(-1, connectTo(handler, SilentHost, 9));
    ASSERT_TRUE(cmtest::waitUntil([&]() { return handler.count() > 0; }, 15000));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LE(waited, std::chrono::milliseconds(6000));
    // The first outcome is already there, so this only adds the wait for a second one and checks
    // that the outcome was a failure.
    expectOneOutcome(handler, false);
}

TEST_F(TcpConnectionTest, ConnectTimeOutIsMeasuredOnTheTimerClock) {
    // A second IO thread whose timers read a clock that moves only through advance(). The
    // fixture's io keeps its own clock.
    cm::IOThread frozenIo(std::make_unique<cm::ReactorThreadImp>(0, &cmtest::ManualClock::now));
    ASSERT_EQ(0, frozenIo.start(true));
    // Kept out of the fixture's members because these two belong to frozenIo. TearDown would
    // delete them on the wrong thread, after frozenIo has gone.
    cm::TcpConnection* attempt = nullptr;
    cm::TcpConnector* attemptConnector = nullptr;
    cmtest::runOnThread(frozenIo, [&]() {
        attempt = new cm::TcpConnection(&handler, &frozenIo);
        attemptConnector = new cm::TcpConnector(frozenIo.reactor());
        attemptConnector->connectTo(attempt, ACE_INET_Addr(9, SilentHost));
    });
    // More than the time-out passes in real time, none on the timer clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    EXPECT_EQ(0, handler.count());
    // Moves the timer clock by exactly the time-out. The 2000 ms below are real time, for the
    // thread to notice the expiry.
    cmtest::ManualClock::advance(cm::TcpConnector::ConnectTimeoutSeconds);
    expectOneOutcome(handler, false, 2000);
    cmtest::runOnThread(frozenIo, [&]() {
        delete attemptConnector;
        delete attempt;
    });
}

TEST_F(TcpConnectionTest, DestroyingThePendingAttemptTellsNobody) {
    connectTo(handler, SilentHost, 9);
    cmtest::runOnThread(io, [this]() {
        delete connector;
        delete connection;
        // Without the null pointers TearDown would delete both objects a second time.
        connector = nullptr;
        connection = nullptr;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, handler.count());
}

TEST_F(TcpConnectionTest, PeerCloseEndsTheConnectionOnce) {
    ASSERT_NO_FATAL_FAILURE(connectToPeer(attachingHandler));
    peer.closeAccepted();
    ASSERT_TRUE(cmtest::waitUntil([&]() { return !user.closeReasons().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Comparing the whole list checks the reason and the number of calls together: a second close
    // would give two entries.
    EXPECT_EQ(std::vector<int>{-6}, user.closeReasons());
    EXPECT_EQ(1, TraceRecorder::instance().count("] closed by peer end ."));
    EXPECT_FALSE(connection->isOpened());
    // Still the one opened outcome: the end of an established connection is not reported as
    // another connect result.
    EXPECT_EQ(1, attachingHandler.count());
}

TEST_F(TcpConnectionTest, BytesBeforeTheUserAttachedAreDropped) {
    ASSERT_NO_FATAL_FAILURE(connectToPeer(handler));
    ASSERT_TRUE(peer.write("early"));
    // Makes sure the five bytes were read before the user is attached. Without this wait they
    // could arrive after attach() and rightly reach the user.
    ASSERT_TRUE(TraceRecorder::instance().waitFor("recv 5 byte", std::chrono::seconds(10)));
    cmtest::runOnThread(io, [&]() { connection->attach(&user); });
    ASSERT_TRUE(peer.write("late!!"));
    // If the early bytes had been kept, the data would read "earlylate!!" and never equal the
    // expected text, so the wait would time out.
    EXPECT_TRUE(cmtest::waitUntil([&]() { return user.data() == "late!!"; }));
    EXPECT_EQ("late!!", user.data());
}

TEST_F(TcpConnectionTest, SecondOpenIsRefused) {
    ASSERT_NO_FATAL_FAILURE(connectToPeer(handler));
    // Starts at 0 so that the -1 can only come from the second open().
    int result = 0;
    cmtest::runOnThread(io, [&]() { result = connection->open(); });
    EXPECT_EQ(-1, result);
    EXPECT_EQ(1, TraceRecorder::instance().count("the connection obj already open!"));
    EXPECT_TRUE(connection->isOpened());
    EXPECT_EQ(1, handler.count());
}

TEST_F(TcpConnectionTest, ConnectedSocketIsNonBlockingWithTheKeepAliveTiming) {
    ASSERT_NO_FATAL_FAILURE(connectToPeer(handler));
    EXPECT_EQ(1, socketOption(SOL_SOCKET, SO_KEEPALIVE));
    // The two keep-alive times are in seconds and the user time-out is in milliseconds: probing
    // starts after 2 idle seconds and repeats every second, and unacknowledged data ends the
    // connection after 12 seconds.
    EXPECT_EQ(2, socketOption(IPPROTO_TCP, TCP_KEEPIDLE));
    EXPECT_EQ(1, socketOption(IPPROTO_TCP, TCP_KEEPINTVL));
    EXPECT_EQ(12000, socketOption(IPPROTO_TCP, TCP_USER_TIMEOUT));
    int flags = 0;
    cmtest::runOnThread(io, [&]() { flags = fcntl(connection->get_handle(), F_GETFL); });
    EXPECT_TRUE(flags & O_NONBLOCK);
}

// An open that fails after it began (here the keep-alive timing, which a
// local socket does not have) must still reach the handler as a failed
// attempt once the connector closes the connection.
TEST_F(TcpConnectionTest, OpenFailingHalfwayIsReportedAsAFailedAttempt) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    int opened = 0;
    cmtest::runOnThread(io, [&]() {
        connection = new cm::TcpConnection(&handler, &io);
        // One end of a local stream pair stands in for a connected socket. No connector takes
        // part, so the lambda itself makes the close() call that follows a failed open().
        connection->set_handle(pair[0]);
        opened = connection->open();
        if (opened == -1)
            connection->close(NORMAL_CLOSE_OPERATION);
    });
    EXPECT_EQ(-1, opened);
    // Ties the failure to the keep-alive step; an open() that stopped earlier would also return -1
    // but leave no such line.
    EXPECT_EQ(1, TraceRecorder::instance().count("setting the keep-alive timing failed: "));
    expectOneOutcome(handler, false);
    ::close(pair[1]);
}

}  // namespace
