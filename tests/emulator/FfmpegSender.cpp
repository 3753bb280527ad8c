/*
 * Runs one ffmpeg process that encodes two generated inputs and sends them to separate local RTP
 * ports. The constructor builds the command line and starts it, and the destructor kills whatever
 * still runs. Progress passes through a file in a temporary directory, which waitForFrames polls
 * for the encoder's frame count.
 */
#include "FfmpegSender.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace {
QString rtpUrl(int port) { return QStringLiteral("rtp://127.0.0.1:%1").arg(port); }

QString progressPath(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("progress")); }
}  // namespace

FfmpegSender::FfmpegSender(int videoPort, int audioPort, int seconds, const QString& picture,
                           const QStringList& videoOptions, const QString& sound)
    : zero_(QDateTime::currentMSecsSinceEpoch() * 1000) {
    const QString duration = QString::number(seconds);
    // ffmpeg applies output options to the next output only, so this pair is added before both RTP
    // addresses, with the same value.
    const QStringList zero{"-start_time_realtime", QString::number(zero_)};
    // Progress reports go to a file, read only by waitForFrames.
    QStringList arguments{
        "-hide_banner",  "-loglevel",   "error",    "-nostdin", "-progress", progressPath(progressDir_),
        "-stats_period", "0.1",         "-re",      "-f",       "lavfi",     "-i",
        picture,         "-re",         "-f",       "lavfi",    "-i",        sound,
        "-map",          "0:v",         "-t",       duration,   "-c:v",      "libx264",
        "-tune",         "zerolatency", "-pix_fmt", "yuv420p"};
    // The caller's options must stand before the video address to apply to that output.
    arguments << videoOptions << zero << "-f"
              << "rtp" << rtpUrl(videoPort);
    arguments << QStringList{"-map", "1:a", "-t", duration, "-c:a", "libopus", "-payload_type", "111"} << zero
              << QStringList{"-f", "rtp", rtpUrl(audioPort)};
    ffmpeg_.start(QStringLiteral("ffmpeg"), arguments);
    ffmpeg_.waitForStarted(10000);
}

FfmpegSender::~FfmpegSender() {
    ffmpeg_.kill();
    ffmpeg_.waitForFinished(5000);
}

bool FfmpegSender::waitForFrames(int frames, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The count is read before the state, so enough frames give true even if ffmpeg has ended
    // since.
    while (framesSent() < frames) {
        if (deadline.hasExpired() || ffmpeg_.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The last "frame=" line of the progress reports.
int FfmpegSender::framesSent() const {
    // Until ffmpeg has created the file the count is 0, and the wait goes on.
    QFile progress(progressPath(progressDir_));
    if (!progress.open(QIODevice::ReadOnly))
        return 0;
    // Reports are appended, so the last match wins: after "frame=12" and "frame=15" the result is
    // 15.
    int frames = 0;
    for (const QByteArray& line : progress.readAll().split('\n'))
        if (line.startsWith("frame="))
            frames = line.mid(6).toInt();
    return frames;
}
