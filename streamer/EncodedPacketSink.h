// Where encoders hand their packets.
// Called on the thread of the pipeline that encodes.
#pragma once

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVRational;

namespace streamer {

class EncodedPacketSink {
public:
    virtual ~EncodedPacketSink() = default;
    virtual void send(AVPacket* packet, AVRational timeBase) = 0;
};

// Feeds one frame to the encoder (null: the end, to drain it) and hands every
// packet it has ready to the sink; packet is scratch space. False when the
// encoder failed.
bool encodeInto(AVCodecContext* encoder, const AVFrame* frame, AVPacket* packet, EncodedPacketSink& sink);

}  // namespace streamer
