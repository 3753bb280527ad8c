// Records 20 ms blocks of 48 kHz stereo 16-bit sound from a PulseAudio
// source. Every wait is bounded, so a server that stops answering cannot hold
// up the caller's thread (and with it stop()).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace streamer {

class AudioCapture {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kBlockSamples = kSampleRate / 50;

    enum class ReadResult { kBlock, kTimeout, kFailed };

    // When a block's sound was recorded, as far as this side can tell.
    struct BlockTiming {
        // How long ago its first sample was recorded (servers deliver in bursts).
        std::chrono::microseconds recordedAgo{};
        // Sound was lost right before it (the first block of a recording, or
        // one that the reader fell too far behind to keep).
        bool afterGap = false;
    };

    AudioCapture() = default;
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    bool open(const std::string& source);
    void close();
    bool isOpen() const { return loop_ != nullptr; }
    // Waits up to timeoutMs for one whole block.
    ReadResult read(std::vector<int16_t>& block, int timeoutMs, BlockTiming& timing);

private:
    enum class State { kConnecting, kReady, kFailed };

    bool waitUntilReady(const char* what);
    void setState(State state);
    void takeRecorded(pa_stream* stream);
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onRecorded(pa_stream* stream, size_t bytes, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::kConnecting;
    std::vector<uint8_t> recorded_;
    bool lostBeforeNext_ = true;
};

}  // namespace streamer
