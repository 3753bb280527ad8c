/*
 * Runs one thread that takes turns between waiting for an open source and sending one block, until
 * the destructor sets stopping_. Other threads leave their requests in requestedSource_ and the
 * flags under mutex_; the thread copies the name to source_ and works on it unlocked. The encoder
 * and sender are opened with the first source that opens and then kept, so a change of source
 * continues the same stream and timeline.
 */
#include "audio/AudioPipeline.h"

#include "MediaClock.h"
#include "StreamerTrace.h"

#include <algorithm>

namespace streamer {
namespace {

constexpr auto kRetryInterval = std::chrono::seconds(2);
// Short, so a stop is noticed soon even when the source sends nothing.
constexpr int kReadTimeoutMs = 100;

// For example, 20000 microseconds are 960 samples.
int64_t toSampleClock(int64_t micros) { return micros * AudioCapture::kSampleRate / 1000000; }

}  // namespace

// The thread starts here and uses the other members at once, which is why thread_ is declared
// last.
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

// Only the latest name counts: two calls before the thread looks lead to one opening.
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

// After each unlocked opening the checks start again from the top, since a stop or another source
// may have arrived meanwhile.
bool AudioPipeline::waitForSource() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_)
            return false;
        if (sourceChanged_) {
            sourceChanged_ = false;
            source_ = requestedSource_;
            // Opening can take seconds; with the lock held, setSource() and the destructor would
            // block that long.
            lock.unlock();
            openSource();
            lock.lock();
            continue;
        }
        if (capture_.isOpen())
            return true;
        // Without a source there is nothing to retry, so only a notification ends this wait. With
        // one, a quiet kRetryInterval leads to another attempt.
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

// If the output cannot be opened the source is closed again, so waitForSource() sees it as missing
// and retries both.
void AudioPipeline::openSource() {
    capture_.close();
    if (!source_.empty() && capture_.open(source_) && !openOutput())
        capture_.close();
}

bool AudioPipeline::openOutput() {
    // If the sender fails after the encoder opened, the next attempt opens both anew.
    if (!outputOpen_)
        outputOpen_ = encoder_.open() &&
                      sender_.open(ip_, port_, encoder_.context(), kAudioPayloadType, clock_.originUnixMicroseconds());
    return outputOpen_;
}

void AudioPipeline::sendBlock() {
    AudioCapture::BlockTiming timing;
    switch (capture_.read(block_, kReadTimeoutMs, timing)) {
        case AudioCapture::ReadResult::kBlock:
            if (muted_)
                std::fill(block_.begin(), block_.end(), 0);
            encoder_.encode(block_, stamp(timing), sender_);
            break;
        case AudioCapture::ReadResult::kTimeout: break;
        // Closing makes waitForSource() try the same source again after the retry interval.
        case AudioCapture::ReadResult::kFailed: capture_.close(); break;
    }
}

int64_t AudioPipeline::stamp(const AudioCapture::BlockTiming& timing) {
    // At 5000000 microseconds on the clock, a block begun 60000 ago was recorded at 4940000, which
    // is sample 237120.
    const int64_t recordedAt = toSampleClock(clock_.microseconds() - timing.recordedAgo.count());
    return timeline_.stamp(recordedAt, timing.afterGap);
}

}  // namespace streamer
