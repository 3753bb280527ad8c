/*
 * Writes each frame behind what the stream already holds and keeps it on time by comparing its due
 * time with the moment the next written sample would be heard. The caller's thread drives this:
 * open builds loop, context and stream in that order, play pads, cuts or writes, and close takes
 * them down again. PulseAudio's own thread runs the callbacks, which do nothing but wake the wait
 * inside open. Both threads share the context and the stream, so while the loop runs they are
 * touched under its lock.
 */
#include "SoundOutput.h"

#include "AudioSamples.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {

constexpr int64_t kSecond = 1000000;
// The server keeps this much written ahead of what is heard: enough for a
// loaded machine's scheduling, small beside the playout delay.
constexpr int64_t kBufferTarget = 40000;
// Sound this close to its time plays as it is; beyond, silence or a cut
// puts it back on time (a cut or a gap this short is hardly heard).
constexpr int64_t kSlack = 12000;
constexpr auto kConnectTimeoutMicros = 2 * kSecond;
// One sample of both channels takes 2 * 4 = 8 bytes, so the 40000 microsecond target is 1920
// samples or 15360 bytes.
constexpr std::size_t kFrameBytes = SoundOutput::kChannels * sizeof(float);

// Multiplying first keeps the precision; the division then drops the fraction: 12000 microseconds
// are 576 samples, 10 are none.
int64_t samplesIn(int64_t micros) { return micros * SoundOutput::kSampleRate / kSecond; }
int64_t microsOf(int64_t samples) { return samples * kSecond / SoundOutput::kSampleRate; }

// Holds the loop's lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace

SoundOutput::~SoundOutput() { close(); }

bool SoundOutput::open(const QString& sink, QString* error) {
    close();
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "tavi-receiver");
    pa_context_set_state_callback(context_, &SoundOutput::onContextState, this);
    // The context is connected before the loop's thread starts, so no lock is needed yet.
    bool ready = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                 pa_threaded_mainloop_start(loop_) >= 0;
    if (ready) {
        LoopLock lock(loop_);
        // With stream_ still null this waits for the context; the same call further down, once
        // stream_ is set, waits for the stream.
        ready = waitUntilReady();
        if (ready) {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
            stream_ = pa_stream_new(context_, "mirrored sound", &spec, nullptr);
            pa_stream_set_state_callback(stream_, &SoundOutput::onStreamState, this);
            pa_buffer_attr buffering;
            // A field of -1 leaves the choice to the server; tlength, the amount to keep buffered,
            // is the one set here.
            buffering.maxlength = static_cast<uint32_t>(-1);
            buffering.tlength = static_cast<uint32_t>(samplesIn(kBufferTarget) * kFrameBytes);
            buffering.prebuf = static_cast<uint32_t>(-1);
            buffering.minreq = static_cast<uint32_t>(-1);
            buffering.fragsize = static_cast<uint32_t>(-1);
            const QByteArray device = sink.toUtf8();
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING |
                                                              PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
            ready = pa_stream_connect_playback(stream_, sink.isEmpty() ? nullptr : device.constData(), &buffering,
                                               flags, nullptr, nullptr) >= 0 &&
                    waitUntilReady();
        }
        // The error is read while the context still exists, since close releases it.
        if (!ready)
            *error = QStringLiteral("cannot play sound%1: %2")
                         .arg(sink.isEmpty() ? QString() : QStringLiteral(" into ") + sink)
                         .arg(QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
    } else {
        *error = QStringLiteral("cannot reach the sound server");
    }
    // The lock's scope has ended here, as it must: close takes the lock itself and then stops the
    // loop.
    if (!ready)
        close();
    return ready;
}

void SoundOutput::close() {
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        if (stream_)
            pa_stream_disconnect(stream_);
        pa_context_disconnect(context_);
    }
    // Stopping waits for the loop's thread to end, which would deadlock with the lock held.
    // Afterwards no callback can run, so the rest is released without locking.
    pa_threaded_mainloop_stop(loop_);
    if (stream_)
        pa_stream_unref(stream_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
    // The null pointers make a second close return at once, and play and flush do nothing until
    // the next open.
    stream_ = nullptr;
    context_ = nullptr;
    loop_ = nullptr;
}

// Suppose the next written sample would be heard at 40000. A frame due at 60000 gets 960 samples
// of silence before it; one due at 35000 is within the slack and is written unchanged; one due at
// 10000 is 30000 late, which is 1440 samples, so a frame of 960 is dropped whole.
std::optional<int64_t> SoundOutput::play(const AVFrame& frame, int64_t dueMicros, int64_t nowMicros) {
    if (!stream_ || frame.sample_rate != kSampleRate || frame.ch_layout.nb_channels < 1 || frame.nb_samples <= 0)
        return std::nullopt;
    LoopLock lock(loop_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
        return std::nullopt;
    const int64_t end = writeEndMicros(nowMicros);
    const int64_t early = dueMicros - end;
    if (early > kSlack) {
        writeSilence(samplesIn(early));
        writeFrame(frame, 0);
        return dueMicros;
    }
    // Limiting the cut to the frame's length lets the test below recognise a frame that is
    // entirely late, and keeps the cast to int in range.
    const int cut = early < -kSlack ? static_cast<int>(std::min<int64_t>(samplesIn(-early), frame.nb_samples)) : 0;
    if (cut == frame.nb_samples)
        return std::nullopt;
    writeFrame(frame, cut);
    return end - microsOf(cut);
}

void SoundOutput::flush() {
    if (!stream_)
        return;
    LoopLock lock(loop_);
    // The flush is not waited for; the returned operation is a reference that has to be released
    // all the same.
    if (pa_operation* operation = pa_stream_flush(stream_, nullptr, nullptr))
        pa_operation_unref(operation);
}

int64_t SoundOutput::outputLatencyMicros() const {
    if (!stream_)
        return 0;
    LoopLock lock(loop_);
    int64_t latency = kBufferTarget;
    // The server may settle on another target than the one asked for, so its actual value replaces
    // the constant when known.
    if (const pa_buffer_attr* buffering = pa_stream_get_buffer_attr(stream_))
        latency = microsOf(buffering->tlength / kFrameBytes);
    // An idle sink tells the long latency it keeps while nothing plays
    // (PulseAudio's null sink: seconds); only a playing one its own.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing && timing->playing)
        latency += static_cast<int64_t>(timing->sink_usec);
    return latency;
}

// Before the server's first timing report, or after an underrun, what is
// written plays as soon as the server starts it.
int64_t SoundOutput::writeEndMicros(int64_t nowMicros) const {
    pa_usec_t latency = 0;
    int negative = 0;
    // Without timing data, or with a negative latency, nothing counts as buffered and the write is
    // taken to be heard at nowMicros.
    if (pa_stream_get_latency(stream_, &latency, &negative) < 0 || negative)
        latency = 0;
    return nowMicros + static_cast<int64_t>(latency);
}

void SoundOutput::writeSilence(int64_t samples) {
    const std::size_t bytes = static_cast<std::size_t>(samples) * kFrameBytes;
    if (bytes == 0)
        return;
    void* buffer = nullptr;
    // Goes in as the size wanted and comes back as the size the server grants; when that is less,
    // the call at the end writes the rest.
    std::size_t granted = bytes;
    // The server's own memory, so that a long gap needs no copy of ours.
    if (pa_stream_begin_write(stream_, &buffer, &granted) < 0 || !buffer)
        return;
    granted = std::min(granted, bytes);
    std::fill_n(static_cast<uint8_t*>(buffer), granted, 0);
    pa_stream_write(stream_, buffer, granted, nullptr, 0, PA_SEEK_RELATIVE);
    if (granted < bytes)
        writeSilence(static_cast<int64_t>((bytes - granted) / kFrameBytes));
}

// A mono frame's channel goes to both sides, and channels past the second are left out. The write
// is given no free callback, so PulseAudio copies the data and interleaved_ can be reused for the
// next frame.
void SoundOutput::writeFrame(const AVFrame& frame, int from) {
    const int channels = frame.ch_layout.nb_channels;
    const int samples = frame.nb_samples - from;
    interleaved_.resize(static_cast<std::size_t>(samples) * kChannels);
    for (int i = 0; i < samples; ++i) {
        for (int channel = 0; channel < kChannels; ++channel)
            interleaved_[std::size_t(i) * kChannels + channel] =
                static_cast<float>(audioSampleAt(frame, std::min(channel, channels - 1), from + i));
    }
    pa_stream_write(stream_, interleaved_.data(), interleaved_.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

// The loop's lock is held; the state callbacks, or a timer at the
// deadline, wake this wait.
bool SoundOutput::waitUntilReady() {
    // The wait on the loop has no time limit of its own; without the timer a server that stays
    // silent would block open forever.
    const pa_usec_t deadline = pa_rtclock_now() + kConnectTimeoutMicros;
    pa_time_event* timer = pa_context_rttime_new(
        context_, deadline,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            pa_threaded_mainloop_signal(static_cast<SoundOutput*>(self)->loop_, 0);
        },
        this);
    const bool ready = waitForState(deadline);
    pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return ready;
}

// The states are checked before the first wait, so a change that came earlier is not missed, and
// again after each wake, since a signal does not tell what changed. A failed context ends the wait
// for a stream too.
bool SoundOutput::waitForState(uint64_t deadline) {
    for (;;) {
        const pa_context_state_t contextState = pa_context_get_state(context_);
        if (!PA_CONTEXT_IS_GOOD(contextState))
            return false;
        if (stream_) {
            const pa_stream_state_t streamState = pa_stream_get_state(stream_);
            if (streamState == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD(streamState))
                return false;
        } else if (contextState == PA_CONTEXT_READY) {
            return true;
        }
        if (pa_rtclock_now() >= deadline)
            return false;
        // Gives up the lock while it sleeps, which lets the loop's thread run the callbacks, and
        // holds it again on return.
        pa_threaded_mainloop_wait(loop_);
    }
}

void SoundOutput::onContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<SoundOutput*>(self)->loop_, 0);
}

void SoundOutput::onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<SoundOutput*>(self)->loop_, 0);
}
