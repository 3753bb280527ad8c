/*
 * Receives a call's two streams on a worker thread, decodes them and offers the results to other
 * threads. listen opens the input and both decoders before it starts the worker; the worker then
 * reads packets, passes them to their stream's decoder and stores pictures, counters and levels
 * under the mutex that the public getters take too. With playout on, packet timings also feed a
 * clock that sets when pictures and sound are due; otherwise the newest picture is offered at
 * once. The destructor interrupts the input and joins the worker.
 */
#include "MediaReceiver.h"

#include "AudioSamples.h"
#include "AvError.h"

#include <algorithm>
#include <cmath>

namespace {

// Opus frames last 20 ms, so five make the meter's tenth of a second.
constexpr int kLiveMeterFrames = 5;
// A meter that still shows a level after the sound stopped would lie.
constexpr std::chrono::milliseconds kLiveLevelHold(300);
// A sound server that failed is tried again this often.
constexpr std::chrono::seconds kSoundRetry(10);

// The largest absolute sample over the channels: 0.2 and -0.7 give 0.7, and a frame without
// samples gives 0.
double peakOf(const AVFrame& frame) {
    double peak = 0;
    for (int channel = 0; channel < frame.ch_layout.nb_channels; ++channel)
        for (int i = 0; i < frame.nb_samples; ++i)
            peak = std::max(peak, std::fabs(audioSampleAt(frame, channel, i)));
    return peak;
}

}  // namespace

MediaReceiver::MediaReceiver(QObject* parent) : MediaReceiver(false, QString(), QString(), parent) {}

MediaReceiver::MediaReceiver(bool playout, const QString& soundOutput, const QString& renderNodes, QObject* parent)
    : QObject(parent), renderNodes_(renderNodes), playout_(playout), soundOutput_(soundOutput) {}

MediaReceiver::~MediaReceiver() {
    // The interrupt must come before the join, or the join could wait on a worker still blocked in
    // read. Joining here also ends the thread before the members it uses are destroyed.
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
    if (!video_.open(*input_.parameters(input_.videoStreamIndex()), renderNodes_, error) ||
        !audio_.open(*input_.parameters(input_.audioStreamIndex()), error))
        return false;
    // Copied before the thread starts, since the worker uses video_ from then on.
    openingDecoder_ = video_.choice();
    worker_ = std::thread(&MediaReceiver::run, this);
    return true;
}

std::shared_ptr<const AVFrame> MediaReceiver::latestFrame(quint64* serial) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playout_) {
        uint64_t shown = 0;
        // With playout, asking is what moves the queue on: pictures that fell due since the last
        // call are taken out here.
        auto picture = pictures_.current(PlayoutClock::micros(Clock::now()), &shown);
        if (serial)
            *serial = shown;
        return picture;
    }
    if (serial)
        *serial = serial_;
    return latest_;
}

std::optional<int> MediaReceiver::msUntilPictureDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto due = pictures_.nextDue();
    if (!due)
        return std::nullopt;
    const int64_t wait = *due - PlayoutClock::micros(Clock::now());
    // Rounds up, so that a timer set to this does not fire before the picture is due: 1500
    // microseconds give 2 ms. An overdue picture gives 0.
    return static_cast<int>(std::max<int64_t>((wait + 999) / 1000, 0));
}

MediaStatistics MediaReceiver::takeStatistics() {
    std::lock_guard<std::mutex> lock(mutex_);
    MediaStatistics statistics;
    statistics.videoFrames = videoFrames_;
    statistics.newVideoFrames = videoFrames_ - reportedVideoFrames_;
    statistics.audioFrames = audioFrames_;
    // Must be asked before takeLevel, which empties the meter.
    statistics.audioHeard = !meter_.empty();
    statistics.audioLevel = meter_.takeLevel();
    reportedVideoFrames_ = videoFrames_;
    if (playout_) {
        statistics.playout = true;
        statistics.delayMs = delay_ / 1000.0;
        statistics.jitterMs = jitter_ / 1000.0;
        // The mean since the last call; the field is left alone when nothing was measured, which
        // also avoids a division by zero.
        if (avOffsets_)
            statistics.avOffsetMs = avOffsetSum_ / 1000.0 / avOffsets_;
        avOffsetSum_ = 0;
        avOffsets_ = 0;
        // These two are running totals, unlike the offset above, which starts again at each call.
        statistics.picturesDropped = pictures_.dropped();
        statistics.picturesSkipped = pictures_.skipped();
    }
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
    RtpInput::Timing timing;
    for (;;) {
        const int result = input_.read(packet, &timing);
        // AVERROR_EXIT ends the loop quietly; other errors are reported first and end it too.
        if (result == AVERROR_EXIT)
            break;
        if (result < 0) {
            emit receptionFailed(avErrorText(result));
            break;
        }
        if (packet->stream_index == input_.videoStreamIndex())
            onVideoPacket(*packet, timing);
        else if (packet->stream_index == input_.audioStreamIndex())
            onAudioPacket(*packet, timing);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Closed on the worker, the same thread that opens the sound and plays it.
    sound_.close();
}

void MediaReceiver::noteTiming(PlayoutClock::Stream stream, const RtpInput::Timing& timing) {
    onSenderClock_[stream] = timing.onSenderClock;
    // The clock is shared only while both streams are timed on the sender's clock; one falling
    // back ends it for both.
    clock_.setShared(onSenderClock_[PlayoutClock::Video] && onSenderClock_[PlayoutClock::Audio]);
    clock_.note(stream, timing.mediaMicros, PlayoutClock::micros(timing.arrival));
    // The clock is used by the worker alone, so the two figures takeStatistics needs are copied
    // out under the mutex.
    if (stream == PlayoutClock::Video) {
        std::lock_guard<std::mutex> lock(mutex_);
        delay_ = clock_.delay(PlayoutClock::Video);
        jitter_ = clock_.jitter(PlayoutClock::Video);
    }
}

void MediaReceiver::onVideoPacket(const AVPacket& packet, const RtpInput::Timing& timing) {
    if (playout_)
        noteTiming(PlayoutClock::Video, timing);
    const auto outcome = video_.decode(packet, [this, &timing](const AVFrame& frame) { keepFrame(frame, timing); });
    if (video_.takeChoiceChange())
        emit decoderChanged(video_.choice());
    if (outcome == VideoDecoder::Outcome::WaitingForKeyFrame)
        emit keyFrameNeeded(QStringLiteral("join"));
    else if (outcome == VideoDecoder::Outcome::Damaged)
        emit keyFrameNeeded(QStringLiteral("damage"));
}

void MediaReceiver::onAudioPacket(const AVPacket& packet, const RtpInput::Timing& timing) {
    if (playout_)
        noteTiming(PlayoutClock::Audio, timing);
    audio_.decode(packet, [this, &timing](const AVFrame& frame) {
        // Comes before the lock because playSound takes the same mutex, and a std::mutex cannot be
        // locked twice by one thread.
        if (playout_)
            playSound(frame, timing);
        std::lock_guard<std::mutex> lock(mutex_);
        // This meter gathers until takeStatistics empties it, while the live one is emptied after
        // every fifth frame.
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

// Sound plays only while the call is heard; what it left buffered when it
// stopped being heard is dropped at once.
void MediaReceiver::playSound(const AVFrame& frame, const RtpInput::Timing& timing) {
    // Read once, so that the checks below agree even if the value changes meanwhile.
    const bool heard = heard_;
    if (playing_ && !heard)
        sound_.flush();
    playing_ = heard;
    if (!heard || !soundReady())
        return;
    clock_.setOutputLatency(PlayoutClock::Audio, sound_.outputLatencyMicros());
    const int64_t due = clock_.dueAt(PlayoutClock::Audio, timing.mediaMicros);
    const auto heardAt = sound_.play(frame, due, PlayoutClock::micros(Clock::now()));
    if (!heardAt)
        return;
    // Media times of the two streams can be compared only when both are on the sender's clock. A
    // picture due at 1050000 with its sound heard at 1030000 adds 20000: the sound is 20 ms early.
    if (onSenderClock_[PlayoutClock::Video] && onSenderClock_[PlayoutClock::Audio] &&
        clock_.started(PlayoutClock::Video)) {
        std::lock_guard<std::mutex> lock(mutex_);
        avOffsetSum_ += clock_.dueAt(PlayoutClock::Video, timing.mediaMicros) - *heardAt;
        ++avOffsets_;
    }
    // Emitted after the lock is released, so a directly connected slot may call the getters
    // without a deadlock.
    emit soundScheduled(timing.mediaMicros, *heardAt, peakOf(frame));
}

bool MediaReceiver::soundReady() {
    if (sound_.isOpen())
        return true;
    const auto now = Clock::now();
    // A default time point means no attempt yet, so the first one is not held back. After a
    // failure, frames are skipped for 10 seconds, which also limits soundFailed to one signal per
    // attempt.
    if (soundTried_ != Clock::time_point() && now - soundTried_ < kSoundRetry)
        return false;
    soundTried_ = now;
    QString error;
    if (sound_.open(soundOutput_, &error))
        return true;
    emit soundFailed(error);
    return false;
}

void MediaReceiver::keepFrame(const AVFrame& frame, const RtpInput::Timing& timing) {
    // The clone refers to the same reference-counted buffers, so no pixels are copied. The deleter
    // frees it when the last holder lets go; av_frame_free needs a non-const pointer, hence the
    // cast.
    std::shared_ptr<const AVFrame> copy(av_frame_clone(&frame), [](const AVFrame* kept) {
        AVFrame* owned = const_cast<AVFrame*>(kept);
        av_frame_free(&owned);
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue takes its own reference, so this must come before copy is moved into latest_.
        if (playout_)
            pictures_.push(copy, timing.mediaMicros, clock_.dueAt(PlayoutClock::Video, timing.mediaMicros),
                           PlayoutClock::micros(Clock::now()));
        latest_ = std::move(copy);
        ++serial_;
        ++videoFrames_;
    }
    if (playout_)
        emit pictureQueued();
    const QSize size(frame.width, frame.height);
    if (size != frameSize_) {
        frameSize_ = size;
        emit frameSizeChanged(size.width(), size.height());
    }
}
