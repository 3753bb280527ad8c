/*
 * Turns what one call's MediaReceiver signals into event log entries and key-frame requests. The
 * constructor wires the receiver to the handlers and starts the statistics timer, so a call
 * reports from the moment it exists. Between runs the handlers remember whether a frame size has
 * come yet and when a key frame was last asked for. The EventLog is held by reference and must
 * outlive the call.
 */
#include "ReceiverCall.h"

#include "EventLog.h"

ReceiverCall::ReceiverCall(const Identity& identity, const QString& deviceName, qint32 mode, const MediaPorts& ports,
                           std::unique_ptr<MediaReceiver> media, int keyFrameIntervalMs, int statsIntervalMs,
                           EventLog& events, QObject* parent)
    : QObject(parent),
      identity_(identity),
      deviceName_(deviceName),
      mode_(mode),
      ports_(ports),
      media_(std::move(media)),
      events_(events),
      keyFrameIntervalMs_(keyFrameIntervalMs) {
    connect(media_.get(), &MediaReceiver::frameSizeChanged, this, &ReceiverCall::onFrameSize);
    connect(media_.get(), &MediaReceiver::keyFrameNeeded, this, &ReceiverCall::onKeyFrameNeeded);
    connect(media_.get(), &MediaReceiver::receptionFailed, this, [this](const QString& message) {
        events_.write(QStringLiteral("error"), {{"call", id()}, {"message", message}});
    });
    connect(media_.get(), &MediaReceiver::soundFailed, this, [this](const QString& message) {
        events_.write(QStringLiteral("error"), {{"call", id()}, {"message", message}});
    });
    connect(media_.get(), &MediaReceiver::decoderChanged, this, &ReceiverCall::traceDecoder);
    // Logged directly, so that the log names the opening decoder even if decoderChanged is never
    // emitted.
    traceDecoder(media_->openingDecoder());
    connect(&statsTimer_, &QTimer::timeout, this, &ReceiverCall::reportStatistics);
    statsTimer_.start(statsIntervalMs);
}

void ReceiverCall::onFrameSize(int width, int height) {
    events_.write(sawFrame_ ? QStringLiteral("frameSize") : QStringLiteral("firstFrame"),
                  {{"call", id()}, {"width", width}, {"height", height}});
    // Set after the write, so the first size is logged as firstFrame and later ones as frameSize.
    sawFrame_ = true;
}

void ReceiverCall::onKeyFrameNeeded(const QString& cause) {
    // The timer is invalid until its first start, so the first request passes at once. A request
    // inside the interval is dropped, not postponed, and does not extend it: with 1000 ms,
    // requests at 0, 400 and 1000 ms emit the first and the third.
    if (sinceKeyFrameRequest_.isValid() && sinceKeyFrameRequest_.elapsed() < keyFrameIntervalMs_)
        return;
    sinceKeyFrameRequest_.start();
    emit keyFrameWanted(this, cause);
}

void ReceiverCall::traceDecoder(const QString& choice) {
    events_.write(QStringLiteral("decoder"), {{"call", id()}, {"line", QStringLiteral("decoder: %1").arg(choice)}});
}

void ReceiverCall::reportStatistics() {
    const MediaStatistics statistics = media_->takeStatistics();
    // The rate takes the timer's set interval as the time passed: 50 new frames at 2000 ms give 25
    // fps.
    events_.write(QStringLiteral("frames"), {{"call", id()},
                                             {"frames", statistics.videoFrames},
                                             {"fps", statistics.newVideoFrames * 1000.0 / statsTimer_.interval()},
                                             {"audioFrames", statistics.audioFrames}});
    // An interval without sound writes no level. The level is rounded to one decimal: -23.47
    // becomes -235, then -23.5.
    if (statistics.audioHeard) {
        events_.write(QStringLiteral("audioLevel"),
                      {{"call", id()}, {"rmsDbfs", qRound(statistics.audioLevel * 10) / 10.0}});
    }
    if (statistics.playout)
        reportPlayout(statistics);
}

void ReceiverCall::reportPlayout(const MediaStatistics& statistics) {
    QJsonObject fields{{"call", id()},
                       {"delayMs", qRound(statistics.delayMs * 10) / 10.0},
                       {"jitterMs", qRound(statistics.jitterMs * 10) / 10.0},
                       {"dropped", static_cast<qint64>(statistics.picturesDropped)},
                       {"skipped", static_cast<qint64>(statistics.picturesSkipped)}};
    // Without a known offset the field is left out, since a zero would read as exact sync.
    if (statistics.avOffsetMs)
        fields.insert("avOffsetMs", qRound(*statistics.avOffsetMs * 10) / 10.0);
    events_.write(QStringLiteral("playout"), fields);
}
