#include "FfmpegSender.h"

namespace {
QString rtpUrl(int port)
{
    return QStringLiteral("rtp://127.0.0.1:%1").arg(port);
}
}  // namespace

FfmpegSender::FfmpegSender(int videoPort, int audioPort, int seconds, const QString& picture,
                           const QStringList& videoOptions)
{
    const QString duration = QString::number(seconds);
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-nostdin",
                          "-re", "-f", "lavfi", "-i", picture,
                          "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                          "-map", "0:v", "-t", duration, "-c:v", "libx264",
                          "-tune", "zerolatency", "-pix_fmt", "yuv420p"};
    arguments << videoOptions << "-f" << "rtp" << rtpUrl(videoPort);
    arguments << QStringList{"-map", "1:a", "-t", duration, "-c:a", "libopus",
                             "-payload_type", "111", "-f", "rtp", rtpUrl(audioPort)};
    ffmpeg_.start(QStringLiteral("ffmpeg"), arguments);
    ffmpeg_.waitForStarted(10000);
}

FfmpegSender::~FfmpegSender()
{
    ffmpeg_.kill();
    ffmpeg_.waitForFinished(5000);
}
