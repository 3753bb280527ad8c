// The emulator's media side: ffmpeg plays the sender, streaming H.264 and
// Opus over RTP to the ports the set-up response names.
#include "EmulatorProcess.h"
#include "SignallingClient.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

constexpr const char* kIp = "127.0.0.1";
constexpr uint16_t kPort = 8080;
constexpr int kMediaPort = 20000;

// ffmpeg streaming a 640x360 test picture and a sine tone for a while.
class TestSender {
public:
    TestSender(int videoPort, int audioPort, int seconds, const QStringList& videoOptions = {})
    {
        const QString duration = QString::number(seconds);
        QStringList arguments{"-hide_banner", "-loglevel", "error", "-nostdin",
                              "-re", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30",
                              "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                              "-map", "0:v", "-t", duration, "-c:v", "libx264",
                              "-tune", "zerolatency", "-pix_fmt", "yuv420p"};
        arguments << videoOptions;
        arguments << QStringList{"-f", "rtp", QStringLiteral("rtp://%1:%2").arg(kIp).arg(videoPort),
                                 "-map", "1:a", "-t", duration, "-c:a", "libopus",
                                 "-payload_type", "111", "-f", "rtp",
                                 QStringLiteral("rtp://%1:%2").arg(kIp).arg(audioPort)};
        ffmpeg_.start("ffmpeg", arguments);
        ffmpeg_.waitForStarted(10000);
    }
    ~TestSender()
    {
        ffmpeg_.kill();
        ffmpeg_.waitForFinished(5000);
    }

private:
    QProcess ffmpeg_;
};

struct Call {
    std::unique_ptr<SignallingClient> client;
    cm::CallBase base;
    QJsonObject setup;  // the emulator's setup event
};

Call setUpCall(EmulatorProcess& emulator)
{
    Call call{std::make_unique<SignallingClient>(), {}, {}};
    EXPECT_TRUE(call.client->connectTo(kIp, kPort));
    const auto login = call.client->login("");
    EXPECT_TRUE(login);
    call.base = {login ? login->loginId : 0, 1};
    const auto response = call.client->setup(call.base, "media sender");
    EXPECT_TRUE(response && response->result == 0);
    call.setup = emulator.waitFor("setup");
    return call;
}

TEST(Media, StreamIsDecodedMeasuredAndSnapshotted)
{
    EmulatorProcess emulator({"--stats-interval", "250"});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    Call call = setUpCall(emulator);
    const int id = call.setup.value("call").toInt();
    QTemporaryDir directory;
    const QString early = directory.filePath("early.png");
    emulator.command(QStringLiteral("snapshot %1 %2").arg(id).arg(early));
    EXPECT_FALSE(emulator.waitFor("snapshot").value("ok").toBool(true));

    TestSender sender(call.setup.value("videoPort").toInt(), call.setup.value("audioPort").toInt(), 4);
    const QJsonObject first = emulator.waitFor("firstFrame", field("call", id), 20000);
    ASSERT_FALSE(first.isEmpty()) << emulator.standardError().toStdString();
    EXPECT_EQ(first.value("width").toInt(), 640);
    EXPECT_EQ(first.value("height").toInt(), 360);

    const QJsonObject level = emulator.waitFor(
        "audioLevel", [](const QJsonObject& e) { return e.value("rmsDbfs").toDouble() > -60; },
        20000);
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

TEST(Media, JoiningMidStreamAsksForAKeyFrameNowAndThen)
{
    EmulatorProcess emulator({"--media-port", QString::number(kMediaPort),
                              "--key-frame-interval", "1000"});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    // The stream's only key frame goes out before the call exists.
    TestSender sender(kMediaPort, kMediaPort + 2, 6, {"-g", "1000"});
    QThread::msleep(1500);
    Call call = setUpCall(emulator);
    ASSERT_EQ(call.setup.value("videoPort").toInt(), kMediaPort);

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
    while (!window.hasExpired() &&
           call.client->receive(cm::kIFrameRqst, static_cast<int>(window.remainingTime())))
        ++more;
    EXPECT_GE(more, 1);
    EXPECT_LE(more, 4);
}

}  // namespace
