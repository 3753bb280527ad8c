/*
 * Wraps libavcodec's send and receive calls around one context and one reused frame. A successful
 * open must come before decode; both objects are freed with the decoder.
 */
#include "Decoder.h"

#include "AvError.h"

Decoder::~Decoder() {
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

bool Decoder::open(const AVCodecParameters& parameters, QString* error, const Configure& configure) {
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec) {
        *error = QStringLiteral("no decoder for %1").arg(avcodec_get_name(parameters.codec_id));
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    // The stream's parameters go in first, so that configure sees them and can override them
    // before the codec opens.
    avcodec_parameters_to_context(context_, &parameters);
    if (configure)
        configure(*context_);
    const int result = avcodec_open2(context_, codec, nullptr);
    if (result < 0) {
        *error = QStringLiteral("cannot open the %1 decoder: %2").arg(codec->name).arg(avErrorText(result));
        return false;
    }
    return true;
}

int Decoder::decode(const AVPacket& packet, const FrameSink& sink) {
    const int sent = avcodec_send_packet(context_, &packet);
    int received = 0;
    while ((received = avcodec_receive_frame(context_, frame_)) == 0) {
        // The sink is lent the reused frame, which is emptied right after, so it must clone or
        // reference what it wants to keep.
        sink(*frame_);
        av_frame_unref(frame_);
    }
    // A decoder may tell a failure when a frame is asked for rather than
    // when the packet is sent (a hardware one does so).
    if (sent < 0 || received == AVERROR(EAGAIN) || received == AVERROR_EOF)
        return sent;
    return received;
}
