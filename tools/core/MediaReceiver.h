#pragma once

#include "AudioLevelMeter.h"
#include "Decoder.h"
#include "RtpInput.h"
#include "VideoDecoder.h"

#include <QObject>
#include <QSize>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

// What a call received since the previous look.
struct MediaStatistics {
    qint64 videoFrames = 0;                         // decoded pictures, in total
    qint64 newVideoFrames = 0;                      // since the previous look
    qint64 audioFrames = 0;                         // decoded sound frames, in total
    bool audioHeard = false;                        // any sound decoded since the previous look
    double audioLevel = AudioLevelMeter::kSilence;  // RMS dBFS since the previous look
};

// Receives and decodes one call's streams on a thread of its own and keeps
// the latest picture for whoever presents it. Signals are emitted from that
// thread; connect them with the receiving object as context.
class MediaReceiver : public QObject {
    Q_OBJECT

public:
    explicit MediaReceiver(QObject* parent = nullptr);
    ~MediaReceiver() override;

    // Binds the ports and starts receiving; false with a message otherwise.
    bool listen(const MediaPorts& ports, QString* error);

    // The latest decoded picture (sharing the decoder's buffers), or null
    // before the first; serial counts the pictures so far.
    std::shared_ptr<const AVFrame> latestFrame(quint64* serial = nullptr) const;
    MediaStatistics takeStatistics();
    // The sound's RMS level in dBFS over the last tenth of a second, for a
    // meter; silence once nothing has been heard for a moment.
    double currentAudioLevel() const;

signals:
    void frameSizeChanged(int width, int height);  // the first picture, and on changes
    void keyFrameNeeded(const QString& cause);     // "join" or "damage"
    void receptionFailed(const QString& message);

private:
    void run();
    void onVideoPacket(const AVPacket& packet);
    void onAudioPacket(const AVPacket& packet);
    void keepFrame(const AVFrame& frame);

    RtpInput input_;
    VideoDecoder video_;
    Decoder audio_;
    QSize frameSize_;  // worker thread only
    std::thread worker_;

    mutable std::mutex mutex_;  // guards everything below
    std::shared_ptr<const AVFrame> latest_;
    quint64 serial_ = 0;
    qint64 videoFrames_ = 0;
    qint64 reportedVideoFrames_ = 0;
    qint64 audioFrames_ = 0;
    AudioLevelMeter meter_;
    AudioLevelMeter liveMeter_;
    int liveFrames_ = 0;
    double liveLevel_ = AudioLevelMeter::kSilence;
    std::chrono::steady_clock::time_point lastHeard_;
};
