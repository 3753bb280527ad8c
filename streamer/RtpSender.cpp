/*
 * Wraps one libavformat RTP muxer, from opening its UDP address to writing its trailer. Both forms
 * of open end in the one that takes codec parameters, which builds the muxer step by step and
 * hands any failure to close. Each packet sent is moved to the muxer's time base, kept later than
 * the one before, and written at once. The time this takes is added to a running total that close
 * leaves alone.
 */
#include "RtpSender.h"

#include "StreamerTrace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>

namespace streamer {

RtpSender::~RtpSender() { close(); }

bool RtpSender::open(const std::string& ip, uint16_t port, const AVCodecContext* encoder, int payloadType,
                     int64_t zeroAtUnixMicros) {
    // A temporary copy of the encoder's parameters; the other open copies them again into the
    // stream, so these are freed on success and failure alike.
    AVCodecParameters* stream = avcodec_parameters_alloc();
    bool opened = stream && avcodec_parameters_from_context(stream, encoder) >= 0 &&
                  open(ip, port, stream, encoder->time_base, payloadType, zeroAtUnixMicros);
    avcodec_parameters_free(&stream);
    return opened;
}

bool RtpSender::open(const std::string& ip, uint16_t port, const AVCodecParameters* stream, AVRational timeBase,
                     int payloadType, int64_t zeroAtUnixMicros) {
    // Opening again ends the stream before it, so one sender can be reused.
    close();
    std::string url = "udp://" + ip + ":" + std::to_string(port) + "?pkt_size=" + std::to_string(kMaxRtpPacketSize);
    int err = avformat_alloc_output_context2(&muxer_, nullptr, "rtp", url.c_str());
    // From here each step runs only while err is still good, so the first failure falls through to
    // the one cleanup below.
    if (err >= 0 && !(stream_ = avformat_new_stream(muxer_, nullptr)))
        err = AVERROR(ENOMEM);
    if (err >= 0)
        err = avcodec_parameters_copy(stream_->codecpar, stream);
    if (err >= 0) {
        stream_->time_base = timeBase;
        // Left alone, the muxer's reports would count timestamp zero from
        // the moment this stream opened, and the sound, opened later than
        // the picture, would be reported as later than it is.
        muxer_->start_time_realtime = zeroAtUnixMicros;
        err = avio_open2(&muxer_->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
    }
    if (err >= 0) {
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "payload_type", payloadType, 0);
        err = avformat_write_header(muxer_, &options);
        // The muxer removes the options it used; what is left in the dictionary still has to be
        // freed.
        av_dict_free(&options);
        headerWritten_ = err >= 0;
    }
    if (err < 0) {
        trace(kTraceError, "rtp", "cannot send RTP to %s:%u: %s", ip.c_str(), port, avErrorText(err).c_str());
        close();
        return false;
    }
    trace(kTraceInfo, "rtp", "RTP payload %d to %s:%u", payloadType, ip.c_str(), port);
    return true;
}

void RtpSender::send(AVPacket* packet, AVRational timeBase) {
    if (!muxer_)
        return;
    auto began = std::chrono::steady_clock::now();
    // Writing the header may change the stream's time base, so it is read from the stream here
    // rather than remembered from open.
    av_packet_rescale_ts(packet, timeBase, stream_->time_base);
    // The muxer rejects time going backwards, which a re-opened encoder could
    // otherwise cause within one clock tick.
    if (packet->dts != AV_NOPTS_VALUE && packet->dts <= lastDts_) {
        // pts moves by the same amount as dts, which keeps their distance. With lastDts_ 500, a
        // packet with dts 500 and pts 500 goes out with both at 501.
        packet->pts += lastDts_ + 1 - packet->dts;
        packet->dts = lastDts_ + 1;
    }
    lastDts_ = packet->dts;
    packet->stream_index = 0;
    int err = av_write_frame(muxer_, packet);
    // Once per outage, not once per packet.
    if (err < 0 && !sendFailing_)
        trace(kTraceWarning, "rtp", "sending failed: %s", avErrorText(err).c_str());
    else if (err >= 0 && sendFailing_)
        trace(kTraceInfo, "rtp", "sending again");
    sendFailing_ = err < 0;
    busy_ += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
}

void RtpSender::close() {
    if (!muxer_)
        return;
    // A trailer may only follow a header that was written; a failed open comes here without one.
    if (headerWritten_)
        av_write_trailer(muxer_);
    avio_closep(&muxer_->pb);
    avformat_free_context(muxer_);
    muxer_ = nullptr;
    stream_ = nullptr;
    headerWritten_ = false;
    sendFailing_ = false;
    // The lowest value, so that the next stream may start at an earlier timestamp than this one
    // ended on.
    lastDts_ = INT64_MIN;
}

}  // namespace streamer
