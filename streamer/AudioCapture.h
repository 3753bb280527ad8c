// Records 20 ms blocks of 48 kHz stereo 16-bit sound from a PulseAudio source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pa_simple;

namespace streamer {

class AudioCapture {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kBlockSamples = kSampleRate / 50;

    AudioCapture() = default;
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    bool open(const std::string& source);
    void close();
    bool isOpen() const { return stream_ != nullptr; }
    // Blocks until a whole block has been recorded; false on failure.
    bool read(std::vector<int16_t>& block);

private:
    pa_simple* stream_ = nullptr;
};

}  // namespace streamer
