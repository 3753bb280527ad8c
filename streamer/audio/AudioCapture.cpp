/*
 * Records through PulseAudio's threaded loop and hands the sound to a reader in whole blocks. The
 * callbacks run on the loop's thread; they set state_ or append to recorded_ under mutex_ and
 * signal changed_, on which open() and read() wait with a time limit. open() passes through
 * kConnecting twice, first for the context and then for the stream, with the one state_ serving
 * both. The loop's lock guards the PulseAudio objects and mutex_ guards state and sound; mutex_
 * may be taken while the loop's lock is held, so the loop's lock must not be taken under mutex_.
 */
#include "audio/AudioCapture.h"

#include "StreamerTrace.h"

#include <pulse/pulseaudio.h>

#include <cstring>

namespace streamer {
namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(2);
// 960 samples * 2 channels * 2 bytes = 3840 bytes for 20 ms.
constexpr size_t kBlockBytes = AudioCapture::kBlockSamples * AudioCapture::kChannels * sizeof(int16_t);
// Sound the reader has not taken within this much is dropped, oldest first.
constexpr size_t kMaxBufferedBytes = 50 * kBlockBytes;

// Holds the PulseAudio loop's lock for a scope.
class LoopLock {
public:
    // For threads other than the loop's own: the callbacks already run with this lock held.
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace

AudioCapture::~AudioCapture() { close(); }

// Returns true only once the server has the stream ready; the failures handled here end in
// close(), so isOpen() is false after them. Two waits of up to kConnectTimeout each can keep the
// caller about four seconds.
bool AudioCapture::open(const std::string& source) {
    close();
    // Comes after close(), whose disconnects can run the state callbacks and leave kFailed behind.
    setState(State::kConnecting);
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Streamer");
    // Set before connecting, so that no change of state goes unnoticed. The loop's thread does not
    // run yet, hence no lock up to its start.
    pa_context_set_state_callback(context_, &AudioCapture::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0 || !waitUntilReady("sound server")) {
        close();
        return false;
    }
    {
        LoopLock lock(loop_);
        // The context has left state_ at kReady, which would end the second wait at once. Reset
        // under the loop's lock, before the stream's callbacks can report anything.
        setState(State::kConnecting);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, kChannels};
        stream_ = pa_stream_new(context_, "screen mirroring", &spec, nullptr);
        pa_buffer_attr buffering{};
        // The value -1 leaves the size of the server's buffer to the server.
        buffering.maxlength = static_cast<uint32_t>(-1);
        // Small fragments keep the sound as close to the picture as the encoder allows.
        buffering.fragsize = kBlockBytes;
        pa_stream_set_state_callback(stream_, &AudioCapture::onStreamState, this);
        pa_stream_set_read_callback(stream_, &AudioCapture::onRecorded, this);
        // PA_STREAM_ADJUST_LATENCY asks the server to fit the source's latency to fragsize. A
        // refused connect sets kFailed so that the wait below returns immediately and not after
        // its time limit.
        if (pa_stream_connect_record(stream_, source.c_str(), &buffering, PA_STREAM_ADJUST_LATENCY) < 0)
            setState(State::kFailed);
    }
    if (!waitUntilReady(source.c_str())) {
        close();
        return false;
    }
    trace(kTraceInfo, "audio", "recording from %s", source.c_str());
    return true;
}

// A null loop_ means closed, so a second call does nothing. Must not run on the loop's thread,
// which it stops and waits for.
void AudioCapture::close() {
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        if (stream_)
            pa_stream_disconnect(stream_);
        pa_context_disconnect(context_);
    }
    // Called without the loop's lock, since it joins a thread that needs that lock to finish.
    // After it no callback can run, so the rest is released without locking, the loop last because
    // the context uses its API.
    pa_threaded_mainloop_stop(loop_);
    if (stream_)
        pa_stream_unref(stream_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
    stream_ = nullptr;
    context_ = nullptr;
    loop_ = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // Sound of the old source must not reach the reader of the next one, whose first block counts
    // as coming after a gap.
    recorded_.clear();
    lostBeforeNext_ = true;
}

// A failure wins over sound still buffered. On a timeout an incomplete block stays in recorded_
// and block is left as it was.
AudioCapture::ReadResult AudioCapture::read(std::vector<int16_t>& block, int timeoutMs, BlockTiming& timing) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool ready = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return recorded_.size() >= kBlockBytes || state_ == State::kFailed; });
    if (state_ == State::kFailed) {
        trace(kTraceError, "audio", "recording failed");
        return ReadResult::kFailed;
    }
    if (!ready)
        return ReadResult::kTimeout;
    block.resize(kBlockSamples * kChannels);
    std::memcpy(block.data(), recorded_.data(), kBlockBytes);
    recorded_.erase(recorded_.begin(), recorded_.begin() + kBlockBytes);
    constexpr int64_t kBytesPerSecond = kSampleRate * kChannels * sizeof(int16_t);
    // The age of the block's first sample is the playing time of everything from it to the newest
    // byte. With three blocks buffered, 7680 bytes remain after the erase; adding 3840 gives
    // 11520, and at 192000 bytes a second that is 60000 microseconds.
    timing.recordedAgo = std::chrono::microseconds((recorded_.size() + kBlockBytes) * 1000000 / kBytesPerSecond);
    timing.afterGap = lostBeforeNext_;
    lostBeforeNext_ = false;
    return ReadResult::kBlock;
}

// Waits for a callback to move state_ away from kConnecting. If it is still kConnecting afterwards
// the time ran out, which is how the two reasons in the trace are told apart.
bool AudioCapture::waitUntilReady(const char* what) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kConnectTimeout, [this] { return state_ != State::kConnecting; });
    if (state_ == State::kReady)
        return true;
    const char* reason = state_ == State::kFailed ? pa_strerror(pa_context_errno(context_)) : "no answer in time";
    trace(kTraceError, "audio", "cannot record from %s: %s", what, reason);
    return false;
}

void AudioCapture::setState(State state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    changed_.notify_all();
}

// The steps between connecting and ready are ignored, so state_ stays kConnecting and the waiter
// sleeps on.
void AudioCapture::onContextState(pa_context* context, void* self) {
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: static_cast<AudioCapture*>(self)->setState(State::kReady); break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: static_cast<AudioCapture*>(self)->setState(State::kFailed); break;
        default: break;
    }
}

void AudioCapture::onStreamState(pa_stream* stream, void* self) {
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: static_cast<AudioCapture*>(self)->setState(State::kReady); break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: static_cast<AudioCapture*>(self)->setState(State::kFailed); break;
        default: break;
    }
}

void AudioCapture::onRecorded(pa_stream* stream, size_t, void* self) {
    static_cast<AudioCapture*>(self)->takeRecorded(stream);
}

// Empties the stream's queue. A peek that yields bytes, a hole included, must be followed by a
// drop, or the next peek returns the same fragment again.
void AudioCapture::takeRecorded(pa_stream* stream) {
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A hole (no data) is silence as far as the receiver is concerned.
            if (data)
                recorded_.insert(recorded_.end(), static_cast<const uint8_t*>(data),
                                 static_cast<const uint8_t*>(data) + bytes);
            else
                recorded_.insert(recorded_.end(), bytes, 0);
            if (recorded_.size() > kMaxBufferedBytes) {
                // Keeps the newest 50 * 3840 = 192000 bytes, one second of sound. That is a whole
                // number of 4-byte stereo samples, so left and right do not change places.
                recorded_.erase(recorded_.begin(), recorded_.end() - kMaxBufferedBytes);
                lostBeforeNext_ = true;
            }
        }
        pa_stream_drop(stream);
    }
    changed_.notify_all();
}

}  // namespace streamer
