// Where encoders hand their packets.
#pragma once

struct AVPacket;
struct AVRational;

namespace streamer {

class EncodedPacketSink {
public:
    virtual ~EncodedPacketSink() = default;
    virtual void send(AVPacket* packet, AVRational timeBase) = 0;
};

}  // namespace streamer
