/*
 * Runs one send-and-receive round of an encoder, passing each packet on with the encoder's time
 * base and releasing it after send returns.
 */
#include "EncodedPacketSink.h"

#include "StreamerTrace.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace streamer {

bool encodeInto(AVCodecContext* encoder, const AVFrame* frame, AVPacket* packet, EncodedPacketSink& sink) {
    int err = avcodec_send_frame(encoder, frame);
    while (err >= 0 && (err = avcodec_receive_packet(encoder, packet)) >= 0) {
        sink.send(packet, encoder->time_base);
        av_packet_unref(packet);
    }
    // Out of packets for now, or drained after the null frame: neither is a failure.
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
        return true;
    trace(kTraceError, "encoder", "%s encoding failed: %s", encoder->codec->name, avErrorText(err).c_str());
    return false;
}

}  // namespace streamer
