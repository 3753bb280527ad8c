#pragma once

#include <QString>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

// A libavcodec decoder for one stream, handing on each finished frame.
class Decoder {
public:
    using FrameSink = std::function<void(const AVFrame&)>;
    using Configure = std::function<void(AVCodecContext&)>;

    Decoder() = default;
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // configure may tune the context before it opens.
    bool open(const AVCodecParameters& parameters, QString* error, const Configure& configure = {});
    // Returns avcodec_send_packet's result, or the error that asking for the
    // frames met; frames finished by then go to sink.
    int decode(const AVPacket& packet, const FrameSink& sink);

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
};
