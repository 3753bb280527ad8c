#include "AudioPipeline.h"

#include "MediaClock.h"
#include "StreamerTrace.h"

#include <algorithm>

namespace streamer {
namespace {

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
}

bool AudioPipeline::waitForSource() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_)
            return false;
        if (sourceChanged_) {
            sourceChanged_ = false;
            std::string source = requestedSource_;
            lock.unlock();
            capture_.close();
            if (!source.empty() && capture_.open(source) && !openOutput())
                capture_.close();
            // A gap in recording must not pull the sound behind the picture.
            nextPts_ = std::max(nextPts_, toSampleClock(clock_.microseconds()));
            lock.lock();
            continue;
        }
        if (capture_.isOpen())
            return true;
        wakeUp_.wait(lock);
    }
}

bool AudioPipeline::openOutput() {
    if (!outputOpen_)
        outputOpen_ = encoder_.open() && sender_.open(ip_, port_, encoder_.context(), kAudioPayloadType);
    return outputOpen_;
}

void AudioPipeline::sendBlock() {
    if (!capture_.read(block_)) {
        capture_.close();
        return;
    }
    encoder_.encode(block_, nextPts_, sender_);
    nextPts_ += AudioCapture::kBlockSamples;
}

}  // namespace streamer
