#pragma once

#include "AudioLevelMeter.h"
#include "Decoder.h"
#include "JitterBuffer.h"
#include "PlayoutClock.h"
#include "RtpInput.h"
#include "SoundOutput.h"
#include "VideoDecoder.h"

#include <QObject>
#include <QSize>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// What a call received since the previous look.
struct MediaStatistics {
    qint64 videoFrames = 0;                         // decoded pictures, in total
    qint64 newVideoFrames = 0;                      // since the previous look
    qint64 audioFrames = 0;                         // decoded sound frames, in total
    bool audioHeard = false;                        // any sound decoded since the previous look
    double audioLevel = AudioLevelMeter::kSilence;  // RMS dBFS since the previous look

    // With playout only.
    bool playout = false;
    double delayMs = 0;   // the pictures' jitter-adaptive delay, now
    double jitterMs = 0;  // the pictures' interarrival jitter, now
    // How much later a picture is shown than the sound of its time is
    // heard, on average since the previous look (while sound is played on
    // the sender's clock).
    std::optional<double> avOffsetMs;
    quint64 picturesDropped = 0;  // out of order, in total
    quint64 picturesSkipped = 0;  // never shown: a newer was due too, in total
};

// Receives and decodes one call's streams on a thread of its own. By
// default it keeps the latest picture for whoever presents it and plays
// nothing (the emulator). With playout (tavi-receiver) each picture is held
// until it is due by its RTP time (a jitter buffer with a delay adapting to
// the network), and the sound, while the call is heard, is played into the
// sound output at the same timing, so that both keep in step through the
// sender's reports. Signals are emitted from that thread; connect them with
// the receiving object as context.
class MediaReceiver : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    explicit MediaReceiver(QObject* parent = nullptr);
    // soundOutput: the sound server's sink to play into; empty: the default.
    // renderNodes: where the screen's decoder looks for VAAPI render nodes;
    // empty for software decoding.
    MediaReceiver(bool playout, const QString& soundOutput, const QString& renderNodes = {}, QObject* parent = nullptr);
    ~MediaReceiver() override;

    // Binds the ports and starts receiving; false with a message otherwise.
    bool listen(const MediaPorts& ports, QString* error);
    // The screen decoder chosen when listening, as VideoDecoder::choice()
    // says it; later changes come as decoderChanged.
    const QString& openingDecoder() const { return openingDecoder_; }

    // The picture to show now (sharing the decoder's buffers): the latest
    // decoded, or with playout the latest due; null before the first.
    // serial counts the pictures so far.
    std::shared_ptr<const AVFrame> latestFrame(quint64* serial = nullptr) const;
    // With playout, in how many milliseconds (rounded up, 0 when already)
    // the next held picture is due; nothing while none is held.
    std::optional<int> msUntilPictureDue() const;
    // With playout, whether this call's sound is played; any thread.
    void setHeard(bool heard) { heard_ = heard; }
    MediaStatistics takeStatistics();
    // The sound's RMS level in dBFS over the last tenth of a second, for a
    // meter; silence once nothing has been heard for a moment.
    double currentAudioLevel() const;

signals:
    void frameSizeChanged(int width, int height);  // the first picture, and on changes
    void keyFrameNeeded(const QString& cause);     // "join" or "damage"
    void receptionFailed(const QString& message);
    void soundFailed(const QString& message);
    // With playout: a picture is held until it is due.
    void pictureQueued();
    // With playout: sound of that media time will be heard at that local
    // time (PlayoutClock::micros), its loudest sample as given.
    void soundScheduled(qint64 mediaMicros, qint64 heardAtMicros, double peak);
    // The screen decoder changed: the hardware gave up.
    void decoderChanged(const QString& choice);

private:
    void run();
    void onVideoPacket(const AVPacket& packet, const RtpInput::Timing& timing);
    void onAudioPacket(const AVPacket& packet, const RtpInput::Timing& timing);
    void keepFrame(const AVFrame& frame, const RtpInput::Timing& timing);
    void noteTiming(PlayoutClock::Stream stream, const RtpInput::Timing& timing);
    void playSound(const AVFrame& frame, const RtpInput::Timing& timing);
    bool soundReady();

    RtpInput input_;
    const QString renderNodes_;
    QString openingDecoder_;
    VideoDecoder video_;
    Decoder audio_;
    const bool playout_;
    const QString soundOutput_;
    std::atomic<bool> heard_{false};

    // Worker thread only.
    QSize frameSize_;
    PlayoutClock clock_;
    bool onSenderClock_[PlayoutClock::kStreams] = {false, false};
    SoundOutput sound_;
    bool playing_ = false;
    Clock::time_point soundTried_;
    std::thread worker_;

    mutable std::mutex mutex_;  // guards everything below
    std::shared_ptr<const AVFrame> latest_;
    mutable JitterBuffer pictures_;  // with playout
    quint64 serial_ = 0;
    qint64 videoFrames_ = 0;
    qint64 reportedVideoFrames_ = 0;
    qint64 audioFrames_ = 0;
    AudioLevelMeter meter_;
    AudioLevelMeter liveMeter_;
    int liveFrames_ = 0;
    double liveLevel_ = AudioLevelMeter::kSilence;
    std::chrono::steady_clock::time_point lastHeard_;
    int64_t delay_ = 0;  // the pictures', from the playout clock
    int64_t jitter_ = 0;
    int64_t avOffsetSum_ = 0;  // since the previous look
    int avOffsets_ = 0;
};
