/*
 * Feeds packets to a libavcodec decoder and hands finished frames to a sink. open() must succeed
 * before decode(), which drops packets until the first key frame, then sends each one and drains
 * the frames that are ready.
 */
#include "VideoDecoder.h"

#include "AvError.h"

VideoDecoder::~VideoDecoder()
{
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

bool VideoDecoder::open(const AVCodecParameters& parameters, QString* error)
{
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec) {
        *error = QStringLiteral("no decoder for %1").arg(avcodec_get_name(parameters.codec_id));
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    avcodec_parameters_to_context(context_, &parameters);
    // A mirrored screen wants each frame as soon as it is complete.
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Slice threads share the work within one frame; frame threads would add delay.
    context_->thread_count = 2;
    context_->thread_type = FF_THREAD_SLICE;
    const int result = avcodec_open2(context_, codec, nullptr);
    if (result < 0) {
        *error = QStringLiteral("cannot open the video decoder: %1").arg(avErrorText(result));
        return false;
    }
    return true;
}

VideoDecoder::Outcome VideoDecoder::decode(const AVPacket& packet, const FrameSink& sink)
{
    if (!synced_ && !(packet.flags & AV_PKT_FLAG_KEY))
        return Outcome::WaitingForKeyFrame;
    // Never reset here, so damage later on does not stop the feeding.
    synced_ = true;
    const int result = avcodec_send_packet(context_, &packet);
    // Drained before the result is judged, so a failed packet does not hold back finished frames.
    const bool damaged = drain(sink);
    if (result < 0 && result != AVERROR(EAGAIN))
        return Outcome::Damaged;
    return damaged ? Outcome::Damaged : Outcome::Decoded;
}

bool VideoDecoder::drain(const FrameSink& sink)
{
    bool damaged = false;
    while (avcodec_receive_frame(context_, frame_) == 0) {
        damaged = damaged || frame_->decode_error_flags != 0 ||
                  (frame_->flags & AV_FRAME_FLAG_CORRUPT);
        // The frame is emptied right afterwards, so a sink that keeps it needs its own reference.
        // Damaged frames are passed on too.
        sink(*frame_);
        av_frame_unref(frame_);
    }
    return damaged;
}
