// A sender that vanishes while mirroring (its link cut without a word, as
// when the laptop is shut or leaves the network) frees its place once the
// receiver's keep-alive gives it up; an idle sender beside it, whose link is
// whole, stays.
#include "EmulatorProcess.h"
#include "HostFault.h"
#include "TestCall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

const char kReceiver[] = "192.0.2.11";
constexpr int kPort = 8080;

TEST(VanishedSender, FreesItsPlaceAfterTheKeepAliveWhileAnIdleOneStays) {
    EmulatorProcess receiver({"--headless", "--places", "2"}, {TAVI_TEST_SUPPORT_DIR "/on-host", "1"});
    ASSERT_TRUE(receiver.started()) << receiver.standardError().toStdString();
    TestCall vanishing = TestCall::setUp(receiver, "PC-vanishing", "", kReceiver);
    TestCall idle = TestCall::setUp(receiver, "PC-idle", "", kReceiver);
    const int vanishingConn = vanishing.setup.value("conn").toInt();
    const int idleConn = idle.setup.value("conn").toInt();

    // Both places are taken.
    SignallingClient late;
    ASSERT_TRUE(late.connectTo(kReceiver, kPort));
    const auto login = late.login("");
    ASSERT_TRUE(login && login->result == 0);
    const auto refused = late.setup({login->loginId, 1}, "PC-late");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, cm::kResultPlacesFull);

    HostFault fault(1);
    ASSERT_TRUE(fault.cutTcpConnection(kPort, vanishing.client->localPort()));
    const auto cut = Clock::now();

    const QJsonObject lost = receiver.waitFor("disconnect", field("conn", vanishingConn), 30000);
    const double seconds = std::chrono::duration<double>(Clock::now() - cut).count();
    std::printf("vanished sender given up after %.1f s\n", seconds);
    EXPECT_EQ(lost.value("reason").toString(), "lost");
    // 12 s without an acknowledgement, noticed at the next probe.
    EXPECT_GE(seconds, 10);
    EXPECT_LE(seconds, 16);
    const QJsonObject ended = receiver.waitFor("hangup", field("call", vanishing.id()), 1000);
    EXPECT_EQ(ended.value("origin").toString(), "connection");

    // The place is free again, and the idle sender still holds its own.
    const auto admitted = late.setup({login->loginId, 2}, "PC-late");
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->result, 0);
    // Every event before that set-up's has been read by now.
    EXPECT_FALSE(receiver.waitFor("setup", field("result", 0)).isEmpty());
    EXPECT_FALSE(receiver.arrives("disconnect", field("conn", idleConn), 0));
    const auto again = idle.client->login("");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->result, 0);
}

}  // namespace
