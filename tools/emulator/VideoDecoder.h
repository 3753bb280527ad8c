#pragma once

#include "Decoder.h"

// Decodes the depacketized H.264 screen stream. It holds back everything
// before the first key frame (the decoder could not use it) and says when
// the picture is damaged, so that the caller can ask the sender for a key
// frame.
class VideoDecoder {
public:
    enum class Outcome {
        Decoded,             // fed to the decoder, finished frames handed on
        WaitingForKeyFrame,  // joined the stream before a key frame: dropped
        Damaged,             // the decoder failed or concealed errors
    };

    bool open(const AVCodecParameters& parameters, QString* error);
    Outcome decode(const AVPacket& packet, const Decoder::FrameSink& sink);

private:
    Decoder decoder_;
    bool synced_ = false;
};
