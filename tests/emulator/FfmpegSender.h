#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// ffmpeg playing the sender's media side: a lavfi picture as H.264 and a
// 440 Hz sine (amplitude 1/8, about -21 dBFS) as Opus, over RTP to
// 127.0.0.1, in real time for the given seconds.
class FfmpegSender {
public:
    FfmpegSender(int videoPort, int audioPort, int seconds,
                 const QString& picture = QStringLiteral("testsrc=size=640x360:rate=30"),
                 const QStringList& videoOptions = {});
    ~FfmpegSender();

    // Waits until the encoder has put out that many frames.
    bool waitForFrames(int frames, int timeoutMs);

private:
    int framesSent() const;

    QTemporaryDir progressDir_;
    QProcess ffmpeg_;
};
