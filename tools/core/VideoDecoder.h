#pragma once

#include "Decoder.h"

// Decodes the depacketized H.264 screen stream. It holds back everything
// before the first key frame (the decoder could not use it) and says when
// the picture is damaged, so that the caller can ask the sender for a key
// frame. A picture is damaged when packets of it were lost (the packet says
// so with AV_PKT_FLAG_CORRUPT) or when one it depends on was: every picture
// from a loss up to the next whole key frame. The decoder's own error flags
// count too, but alone they miss what it conceals, such as a lost picture of
// one packet.
class VideoDecoder {
public:
    enum class Outcome {
        Decoded,             // fed to the decoder, finished frames handed on
        WaitingForKeyFrame,  // joined the stream before a key frame: dropped
        Damaged,             // lost packets reach it, or the decoder failed or concealed errors
    };

    bool open(const AVCodecParameters& parameters, QString* error);
    Outcome decode(const AVPacket& packet, const Decoder::FrameSink& sink);

private:
    Decoder decoder_;
    bool synced_ = false;
    bool referencesLost_ = false;  // a loss since the last whole key frame
};
