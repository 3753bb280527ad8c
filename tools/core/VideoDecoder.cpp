#include "VideoDecoder.h"

bool VideoDecoder::open(const AVCodecParameters& parameters, QString* error) {
    return decoder_.open(parameters, error, [](AVCodecContext& context) {
        // A mirrored screen wants each frame as soon as it is complete.
        context.flags |= AV_CODEC_FLAG_LOW_DELAY;
        // One thread: error concealment, which marks the frames that losses
        // damaged, does not run with slice threads.
        context.thread_count = 1;
    });
}

VideoDecoder::Outcome VideoDecoder::decode(const AVPacket& packet, const Decoder::FrameSink& sink) {
    const bool key = packet.flags & AV_PKT_FLAG_KEY;
    if (!synced_ && !key)
        return Outcome::WaitingForKeyFrame;
    synced_ = true;
    if (packet.flags & AV_PKT_FLAG_CORRUPT)
        referencesLost_ = true;
    else if (key)
        referencesLost_ = false;
    bool damaged = referencesLost_;
    const int result = decoder_.decode(packet, [&](const AVFrame& frame) {
        damaged = damaged || frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT);
        sink(frame);
    });
    if (result < 0 && result != AVERROR(EAGAIN))
        damaged = true;
    return damaged ? Outcome::Damaged : Outcome::Decoded;
}
