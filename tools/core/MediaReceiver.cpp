#include "MediaReceiver.h"

#include "AvError.h"

namespace {

// Opus frames last 20 ms, so five make the meter's tenth of a second.
constexpr int kLiveMeterFrames = 5;
// A meter that still shows a level after the sound stopped would lie.
constexpr std::chrono::milliseconds kLiveLevelHold(300);

}  // namespace

MediaReceiver::MediaReceiver(QObject* parent) : QObject(parent) {}

MediaReceiver::~MediaReceiver() {
    input_.interrupt();
    if (worker_.joinable())
        worker_.join();
}

bool MediaReceiver::listen(const MediaPorts& ports, QString* error) {
    if (!input_.open(ports, error))
        return false;
    if (input_.videoStreamIndex() < 0 || input_.audioStreamIndex() < 0) {
        *error = QStringLiteral("the session description lacks a stream");
        return false;
    }
    if (!video_.open(*input_.parameters(input_.videoStreamIndex()), error) ||
        !audio_.open(*input_.parameters(input_.audioStreamIndex()), error))
        return false;
    worker_ = std::thread(&MediaReceiver::run, this);
    return true;
}

std::shared_ptr<const AVFrame> MediaReceiver::latestFrame(quint64* serial) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (serial)
        *serial = serial_;
    return latest_;
}

MediaStatistics MediaReceiver::takeStatistics() {
    std::lock_guard<std::mutex> lock(mutex_);
    MediaStatistics statistics;
    statistics.videoFrames = videoFrames_;
    statistics.newVideoFrames = videoFrames_ - reportedVideoFrames_;
    statistics.audioFrames = audioFrames_;
    statistics.audioHeard = !meter_.empty();
    statistics.audioLevel = meter_.takeLevel();
    reportedVideoFrames_ = videoFrames_;
    return statistics;
}

double MediaReceiver::currentAudioLevel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::chrono::steady_clock::now() - lastHeard_ > kLiveLevelHold)
        return AudioLevelMeter::kSilence;
    return liveLevel_;
}

void MediaReceiver::run() {
    AVPacket* packet = av_packet_alloc();
    for (;;) {
        const int result = input_.read(packet);
        if (result == AVERROR_EXIT)
            break;
        if (result < 0) {
            emit receptionFailed(avErrorText(result));
            break;
        }
        if (packet->stream_index == input_.videoStreamIndex())
            onVideoPacket(*packet);
        else if (packet->stream_index == input_.audioStreamIndex())
            onAudioPacket(*packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}

void MediaReceiver::onVideoPacket(const AVPacket& packet) {
    const auto outcome = video_.decode(packet, [this](const AVFrame& frame) { keepFrame(frame); });
    if (outcome == VideoDecoder::Outcome::WaitingForKeyFrame)
        emit keyFrameNeeded(QStringLiteral("join"));
    else if (outcome == VideoDecoder::Outcome::Damaged)
        emit keyFrameNeeded(QStringLiteral("damage"));
}

void MediaReceiver::onAudioPacket(const AVPacket& packet) {
    audio_.decode(packet, [this](const AVFrame& frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        meter_.add(frame);
        ++audioFrames_;
        liveMeter_.add(frame);
        if (++liveFrames_ == kLiveMeterFrames) {
            liveLevel_ = liveMeter_.takeLevel();
            liveFrames_ = 0;
            lastHeard_ = std::chrono::steady_clock::now();
        }
    });
}

void MediaReceiver::keepFrame(const AVFrame& frame) {
    std::shared_ptr<const AVFrame> copy(av_frame_clone(&frame), [](const AVFrame* kept) {
        AVFrame* owned = const_cast<AVFrame*>(kept);
        av_frame_free(&owned);
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = std::move(copy);
        ++serial_;
        ++videoFrames_;
    }
    const QSize size(frame.width, frame.height);
    if (size != frameSize_) {
        frameSize_ = size;
        emit frameSizeChanged(size.width(), size.height());
    }
}
