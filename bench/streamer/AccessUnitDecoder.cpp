/*
 * Collects NAL units from RTP payloads in unit_, each behind a start code, and decodes them when a
 * packet has the marker bit. feed() undoes the packetization and returns frame_, which this object
 * owns and reuses, so a caller must finish with it before the next feed().
 */
#include "AccessUnitDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int kStapA = 24, kFuA = 28;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

}  // namespace

AccessUnitDecoder::AccessUnitDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    decoder_ = avcodec_alloc_context3(codec);
    decoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Frame threads would hold pictures back; slice threads add no such delay.
    decoder_->thread_type = FF_THREAD_SLICE;
    // Fails an access unit on any error rather than hiding it.
    decoder_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
    avcodec_open2(decoder_, codec, nullptr);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
}

AccessUnitDecoder::~AccessUnitDecoder() {
    avcodec_free_context(&decoder_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
}

void AccessUnitDecoder::append(const uint8_t* nal, size_t size) {
    unit_.insert(unit_.end(), kStartCode, kStartCode + sizeof kStartCode);
    unit_.insert(unit_.end(), nal, nal + size);
}

const AVFrame* AccessUnitDecoder::feed(const RtpPacket& packet) {
    const std::vector<uint8_t>& p = packet.payload;
    if (p.empty())
        return nullptr;
    int type = p[0] & 0x1F;
    if (type == kFuA && p.size() > 2) {
        if (p[1] & 0x80) {
            // The first fragment restores the NAL header from two bytes: 0x7C and 0x85 give 0x60 |
            // 0x05 = 0x65.
            uint8_t header = uint8_t((p[0] & 0xE0) | (p[1] & 0x1F));
            append(&header, 1);
        }
        unit_.insert(unit_.end(), p.begin() + 2, p.end());
    } else if (type == kStapA) {
        for (size_t at = 1; at + 2 < p.size();) {
            size_t length = size_t(p[at]) << 8 | p[at + 1];
            if (at + 2 + length > p.size())
                break;
            append(&p[at + 2], length);
            at += 2 + length;
        }
    } else {
        append(p.data(), p.size());
    }
    if (!packet.marker)
        return nullptr;
    packet_->data = unit_.data();
    packet_->size = int(unit_.size());
    int sent = avcodec_send_packet(decoder_, packet_);
    // packet_ has no reference-counted buffer, so libavcodec copied the bytes and unit_ can be
    // reused.
    unit_.clear();
    if (sent < 0 || avcodec_receive_frame(decoder_, frame_) < 0) {
        // Accepted data that yields no picture yet is not an error.
        errors_ += sent < 0;
        return nullptr;
    }
    errors_ += frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT);
    return frame_;
}
