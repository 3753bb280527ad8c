#pragma once

#include <QString>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Decodes the depacketized H.264 screen stream into frames. It holds back
// everything before the first key frame (the decoder could not use it) and
// tells the caller, who then asks the sender for one.
class VideoDecoder {
public:
    enum class Outcome {
        Decoded,          // fed to the decoder, any finished frames handed on
        WaitingForKeyFrame,  // joined the stream before a key frame: dropped
        Damaged,          // the decoder reported an error or a corrupt frame
    };
    using FrameSink = std::function<void(const AVFrame&)>;

    VideoDecoder() = default;
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool open(const AVCodecParameters& parameters, QString* error);
    Outcome decode(const AVPacket& packet, const FrameSink& sink);

private:
    bool drain(const FrameSink& sink);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool synced_ = false;
};
