// Opus through libopus: 48 kHz stereo, 128 kbit/s, 20 ms frames.
// Audio thread only.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace streamer {

class EncodedPacketSink;

class AudioEncoder {
public:
    AudioEncoder() = default;
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    bool open();
    const AVCodecContext* context() const { return context_; }
    // One block of interleaved samples; pts in 48 kHz units.
    bool encode(const std::vector<int16_t>& block, int64_t pts, EncodedPacketSink& sink);
    // Sends what the encoder still holds; encode no more afterwards.
    void finish(EncodedPacketSink& sink);

private:
    void close();

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace streamer
