// The audio thread: records the chosen source, encodes and sends each block.
// Without a source (or while it cannot be opened) it sends nothing.
#pragma once

#include "audio/AudioCapture.h"
#include "audio/AudioEncoder.h"
#include "audio/AudioTimeline.h"
#include "RtpSender.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace streamer {

class MediaClock;

class AudioPipeline {
public:
    AudioPipeline(const std::string& ip, uint16_t port, const MediaClock& clock);
    // Stops the thread; it notices within one block.
    ~AudioPipeline();
    AudioPipeline(const AudioPipeline&) = delete;
    AudioPipeline& operator=(const AudioPipeline&) = delete;

    // The sound server's source name; empty for no sound.
    void setSource(const std::string& source);
    // Muted, the stream goes on with silence, so the receiver's sound
    // stays in time and plays on when it ends.
    void setMuted(bool muted) { muted_ = muted; }

private:
    void run();
    // Waits for a source to record from; false when asked to stop.
    bool waitForSource();
    void openSource();
    bool openOutput();
    void sendBlock();
    int64_t stamp(const AudioCapture::BlockTiming& timing);

    const std::string ip_;
    const uint16_t port_;
    const MediaClock& clock_;

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::string requestedSource_;
    bool sourceChanged_ = false;
    bool stopping_ = false;
    std::atomic<bool> muted_{false};

    // Used by the thread alone.
    std::string source_;
    AudioCapture capture_;
    AudioEncoder encoder_;
    RtpSender sender_;
    bool outputOpen_ = false;
    std::vector<int16_t> block_;
    AudioTimeline timeline_{AudioCapture::kBlockSamples};

    std::thread thread_;
};

}  // namespace streamer
