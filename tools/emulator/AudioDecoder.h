#pragma once

#include <QString>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Decodes the depacketized Opus sound stream into sample frames.
class AudioDecoder {
public:
    using FrameSink = std::function<void(const AVFrame&)>;

    AudioDecoder() = default;
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    bool open(const AVCodecParameters& parameters, QString* error);
    // false when the decoder refused the packet.
    bool decode(const AVPacket& packet, const FrameSink& sink);

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
};
