// The emulator's media side: ffmpeg plays the sender, streaming H.264 and
// Opus over RTP to the ports the set-up response names.
#include "FfmpegSender.h"
#include "TestCall.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kMediaPort = 20000;

TEST(Media, StreamIsDecodedMeasuredAndSnapshotted) {
    // Told to decode on VAAPI where there is no render node: software
    // decodes, and the call's trace says why.
    QTemporaryDir noRenderNodes;
    EmulatorProcess emulator({"--stats-interval", "250", "--render-nodes", noRenderNodes.path()});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    TestCall call = TestCall::setUp(emulator, "media sender");
    const int id = call.id();
    EXPECT_EQ(emulator.waitFor("decoder", field("call", id)).value("line").toString(),
              "decoder: software (no render node in " + noRenderNodes.path() + ")");
    QTemporaryDir directory;
    const QString early = directory.filePath("early.png");
    emulator.command(QStringLiteral("snapshot %1 %2").arg(id).arg(early));
    EXPECT_FALSE(emulator.waitFor("snapshot").value("ok").toBool(true));

    FfmpegSender sender(call.videoPort(), call.audioPort(), 4);
    const QJsonObject first = emulator.waitFor("firstFrame", field("call", id), 20000);
    ASSERT_FALSE(first.isEmpty()) << emulator.standardError().toStdString();
    EXPECT_EQ(first.value("width").toInt(), 640);
    EXPECT_EQ(first.value("height").toInt(), 360);

    const QJsonObject level = emulator.waitFor(
        "audioLevel", [](const QJsonObject& e) { return e.value("rmsDbfs").toDouble() > -60; }, 20000);
    ASSERT_FALSE(level.isEmpty());
    // ffmpeg's sine has an amplitude of 1/8: about -21 dBFS.
    EXPECT_NEAR(level.value("rmsDbfs").toDouble(), -21, 3);
    EXPECT_TRUE(emulator.arrives(
        "frames", [](const QJsonObject& e) { return e.value("frames").toInt() >= 10; }, 20000));

    const QString file = directory.filePath("call one.png");
    emulator.command(QStringLiteral("snapshot %1 %2").arg(id).arg(file));
    const QJsonObject snapshot = emulator.waitFor("snapshot");
    ASSERT_TRUE(snapshot.value("ok").toBool()) << snapshot.value("why").toString().toStdString();
    const QImage image(file, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 360));
    // testsrc is colourful: a decoding failure would leave a flat picture.
    EXPECT_NE(image.pixel(40, 40), image.pixel(600, 40));
}

TEST(Media, JoiningMidStreamAsksForAKeyFrameNowAndThen) {
    EmulatorProcess emulator({"--media-port", QString::number(kMediaPort), "--key-frame-interval", "1000"});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    // The stream's only key frame goes out before the call exists.
    FfmpegSender sender(kMediaPort, kMediaPort + 2, 6, QStringLiteral("testsrc=size=640x360:rate=30"), {"-g", "1000"});
    ASSERT_TRUE(sender.waitForFrames(15, 10000)) << "ffmpeg sent nothing";
    TestCall call = TestCall::setUp(emulator, "late sender");
    ASSERT_EQ(call.videoPort(), kMediaPort);

    const auto request = call.client->receive(cm::kIFrameRqst, 15000);
    ASSERT_TRUE(request);
    cm::CallOnlyBody body;
    ASSERT_EQ(cm::decodeCallOnlyBody(request->body.data(), request->body.size(), &body), 0);
    EXPECT_EQ(body.call, call.base);
    EXPECT_EQ(emulator.waitFor("keyFrameRequest").value("cause").toString(), "join");

    // The stream keeps coming without a key frame, but the requests are
    // spaced out, not one per packet.
    QDeadlineTimer window(2500);
    int more = 0;
    while (!window.hasExpired() && call.client->receive(cm::kIFrameRqst, static_cast<int>(window.remainingTime())))
        ++more;
    EXPECT_GE(more, 1);
    EXPECT_LE(more, 4);
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

TEST(Media, LostPacketsMakeItAskForAKeyFrame) {
    EmulatorProcess emulator({"--media-port", QString::number(kMediaPort)});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    // Every 20th packet to the video port is lost on the way in (this is
    // the test's own network namespace).
    ASSERT_TRUE(run("nft", {"add table inet loss"}));
    ASSERT_TRUE(run("nft", {"add chain inet loss in { type filter hook input priority 0; }"}));
    ASSERT_TRUE(
        run("nft", {QStringLiteral("add rule inet loss in udp dport %1 numgen inc mod 20 == 0 drop").arg(kMediaPort)}));
    TestCall call = TestCall::setUp(emulator, "lossy sender");
    FfmpegSender sender(call.videoPort(), call.audioPort(), 10, QStringLiteral("testsrc2=size=1280x720:rate=30"));

    const auto request = call.client->receive(cm::kIFrameRqst, 15000);
    ASSERT_TRUE(request);
    EXPECT_EQ(emulator.waitFor("keyFrameRequest").value("cause").toString(), "damage");
    run("nft", {"delete table inet loss"});
}

}  // namespace
