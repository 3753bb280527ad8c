/*
 * Feeds packets to a libavcodec decoder and hands each finished frame to a callback; open must
 * succeed before decode. What a failed open allocated is released by the destructor.
 */
#include "AudioDecoder.h"

#include "AvError.h"

AudioDecoder::~AudioDecoder()
{
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

bool AudioDecoder::open(const AVCodecParameters& parameters, QString* error)
{
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec) {
        *error = QStringLiteral("no decoder for %1").arg(avcodec_get_name(parameters.codec_id));
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    avcodec_parameters_to_context(context_, &parameters);
    const int result = avcodec_open2(context_, codec, nullptr);
    if (result < 0) {
        *error = QStringLiteral("cannot open the audio decoder: %1").arg(avErrorText(result));
        return false;
    }
    return true;
}

// Taking out every finished frame on each call makes room for the next packet.
bool AudioDecoder::decode(const AVPacket& packet, const FrameSink& sink)
{
    const int result = avcodec_send_packet(context_, &packet);
    while (avcodec_receive_frame(context_, frame_) == 0) {
        sink(*frame_);
        // The frame is reused, so a sink that keeps the sound needs its own reference or copy.
        av_frame_unref(frame_);
    }
    return result == 0 || result == AVERROR(EAGAIN);
}
