#include "AudioPipeline.h"

#include "MediaClock.h"
#include "StreamerTrace.h"


namespace streamer {
namespace {

constexpr auto kRetryInterval = std::chrono::seconds(2);
// Short, so a stop is noticed soon even when the source sends nothing.
constexpr int kReadTimeoutMs = 100;
constexpr int64_t kMaxJitterSamples = 2 * AudioCapture::kBlockSamples;

int64_t toSampleClock(int64_t micros) { return micros * AudioCapture::kSampleRate / 1000000; }

}  // namespace

AudioPipeline::AudioPipeline(const std::string& ip, uint16_t port, const MediaClock& clock)
    : ip_(ip), port_(port), clock_(clock), thread_(&AudioPipeline::run, this) {}

AudioPipeline::~AudioPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wakeUp_.notify_all();
    thread_.join();
}

void AudioPipeline::setSource(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    requestedSource_ = source;
    sourceChanged_ = true;
    wakeUp_.notify_all();
}

void AudioPipeline::run() {
    while (waitForSource())
        sendBlock();
    capture_.close();
    if (outputOpen_)
        encoder_.finish(sender_);
}

bool AudioPipeline::waitForSource() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_)
            return false;
        if (sourceChanged_) {
            sourceChanged_ = false;
            source_ = requestedSource_;
            lock.unlock();
            openSource();
            lock.lock();
            continue;
        }
        if (capture_.isOpen())
            return true;
        if (source_.empty()) {
            wakeUp_.wait(lock);
        } else if (!wakeUp_.wait_for(lock, kRetryInterval, [this] { return stopping_ || sourceChanged_; })) {
            // The source failed or was missing: it may be back by now.
            lock.unlock();
            openSource();
            lock.lock();
        }
    }
}

void AudioPipeline::openSource() {
    capture_.close();
    if (!source_.empty() && capture_.open(source_) && !openOutput())
        capture_.close();
}

bool AudioPipeline::openOutput() {
    if (!outputOpen_)
        outputOpen_ = encoder_.open() && sender_.open(ip_, port_, encoder_.context(), kAudioPayloadType);
    return outputOpen_;
}

void AudioPipeline::sendBlock() {
    std::chrono::microseconds recordedAgo{};
    switch (capture_.read(block_, kReadTimeoutMs, recordedAgo)) {
    case AudioCapture::ReadResult::kBlock:
        stampBlock(toSampleClock(clock_.microseconds() - recordedAgo.count()));
        encoder_.encode(block_, nextPts_, sender_);
        nextPts_ += AudioCapture::kBlockSamples;
        break;
    case AudioCapture::ReadResult::kTimeout:
        break;
    case AudioCapture::ReadResult::kFailed:
        capture_.close();
        break;
    }
}

void AudioPipeline::stampBlock(int64_t recordedAt) {
    // Consecutive blocks get consecutive timestamps, so the sound plays
    // seamlessly; only a gap (a new source, a stall) moves them up to the
    // clock. Timestamps never go back.
    if (recordedAt > nextPts_ + kMaxJitterSamples)
        nextPts_ = recordedAt;
}

}  // namespace streamer
