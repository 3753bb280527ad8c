#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// ffmpeg playing the sender's media side: a lavfi picture as H.264 and a
// lavfi sound, by default a 440 Hz sine (amplitude 1/8, about -21 dBFS), as
// Opus, over RTP to 127.0.0.1, in real time for the given seconds. As the
// media library's do, both streams' sender reports count their timestamp
// zero from one wall clock time.
class FfmpegSender {
public:
    FfmpegSender(int videoPort, int audioPort, int seconds,
                 const QString& picture = QStringLiteral("testsrc=size=640x360:rate=30"),
                 const QStringList& videoOptions = {},
                 const QString& sound = QStringLiteral("sine=frequency=440:sample_rate=48000"));
    ~FfmpegSender();

    // The wall clock time of both streams' timestamp zero, in microseconds
    // since 1970 (whole milliseconds).
    qint64 zeroAtUnixMicros() const { return zero_; }

    // Waits until the encoder has put out that many frames.
    bool waitForFrames(int frames, int timeoutMs);

private:
    int framesSent() const;

    qint64 zero_;
    QTemporaryDir progressDir_;
    QProcess ffmpeg_;
};
