/*
 * Opens a blocking PulseAudio recording stream and reads it one fixed-size block at a time. The
 * stream pointer is the whole state: open replaces it, close clears it, and read needs one that
 * opened.
 */
#include "AudioCapture.h"

#include "StreamerTrace.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace streamer {

AudioCapture::~AudioCapture() { close(); }

bool AudioCapture::open(const std::string& source) {
    close();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, kChannels};
    pa_buffer_attr buffering{};
    // The largest value leaves the buffer's maximum length to the server.
    buffering.maxlength = static_cast<uint32_t>(-1);
    // Small fragments keep the sound as close to the picture as the encoder allows.
    buffering.fragsize = kBlockSamples * kChannels * sizeof(int16_t);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "Streamer", PA_STREAM_RECORD, source.c_str(), "screen mirroring", &spec,
                            nullptr, &buffering, &error);
    if (!stream_) {
        trace(kTraceError, "audio", "cannot record from %s: %s", source.c_str(), pa_strerror(error));
        return false;
    }
    trace(kTraceInfo, "audio", "recording from %s", source.c_str());
    return true;
}

void AudioCapture::close() {
    if (stream_)
        pa_simple_free(stream_);
    // Null again, so a second close, such as the destructor's, does nothing.
    stream_ = nullptr;
}

bool AudioCapture::read(std::vector<int16_t>& block) {
    // 960 samples for 2 channels give 1920 values, or 3840 bytes a read.
    block.resize(kBlockSamples * kChannels);
    int error = 0;
    if (pa_simple_read(stream_, block.data(), block.size() * sizeof(int16_t), &error) < 0) {
        trace(kTraceError, "audio", "recording failed: %s", pa_strerror(error));
        return false;
    }
    return true;
}

}  // namespace streamer
