#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// Plays one call's decoded sound through the sound server (PulseAudio, or
// PipeWire's Pulse server on a stock machine) into a sink, each frame at the
// local time it is due: a gap before it is filled with silence, sound that
// would be heard too late is cut, so the sound keeps to the time it is given
// within a few milliseconds whatever the sound card's clock does.
// Local times are microseconds of the steady clock. Used by the media
// receiver's thread alone; the server's callbacks run on its loop thread.
class SoundOutput {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    SoundOutput() = default;
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Connects to the sound server and opens a stream into sink (empty: the
    // default sink); false with a message otherwise.
    bool open(const QString& sink, QString* error);
    bool isOpen() const { return stream_ != nullptr; }
    void close();

    // Schedules a 48 kHz frame to be heard from local time due on. Returns
    // when its first sample will be heard (due, or later when the output
    // could not start it in time and cut its beginning); nothing when it was
    // cut away whole or is in a form this output does not play.
    std::optional<int64_t> play(const AVFrame& frame, int64_t dueMicros, int64_t nowMicros);
    // Drops what is buffered and not heard yet (the call is no longer heard).
    void flush();
    // The least time from a write to being heard that the server asks for:
    // the stream's buffer target and the sink's own latency.
    int64_t outputLatencyMicros() const;

private:
    bool waitUntilReady();
    bool waitForState(uint64_t deadline);
    // When a sample written now would be heard; the loop's lock is held.
    int64_t writeEndMicros(int64_t nowMicros) const;
    void writeSilence(int64_t samples);
    void writeFrame(const AVFrame& frame, int from);
    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::vector<float> interleaved_;
};
