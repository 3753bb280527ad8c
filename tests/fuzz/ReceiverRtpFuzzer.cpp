// What anyone on the network can send to a call's media ports: datagrams on
// the screen and sound ports, taken as the receiver takes them (RTP parsed,
// the screen's packets put back in order and rebuilt into H.264 pictures,
// each picture and sound packet decoded). No datagram may crash it, and the
// pictures handed to the decoder are never empty.
//
// Input: records of one control byte (bit 0: the sound port, the rest: the
// milliseconds passed since the record before), a 16-bit big-endian length
// and the datagram.
#include "Decoder.h"
#include "H264Depacketizer.h"
#include "QuietTraces.h"
#include "RtpPacket.h"
#include "RtpReorderBuffer.h"
#include "RtpInput.h"
#include "VideoDecoder.h"

#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = RtpReorderBuffer::Clock;

void check(bool condition) {
    if (!condition)
        std::abort();
}

class Call {
public:
    Call() : order_(RtpInput::kReorderCapacity, RtpInput::kReorderWait) {
        video_ = RtpInput::newVideoParameters();
        audio_ = RtpInput::newAudioParameters();
        QString error;
        check(videoDecoder_.open(*video_, {}, &error));
        check(audioDecoder_.open(*audio_, &error));
        packet_ = av_packet_alloc();
    }
    ~Call() {
        av_packet_free(&packet_);
        avcodec_parameters_free(&video_);
        avcodec_parameters_free(&audio_);
    }

    void receiveVideo(const uint8_t* data, std::size_t size, Clock::time_point now) {
        if (const auto packet = RtpPacket::parse(data, size))
            order_.push({data, data + size}, *packet, now);
        release(now);
    }

    void receiveAudio(const uint8_t* data, std::size_t size) {
        const auto packet = RtpPacket::parse(data, size);
        if (packet && packet->payloadSize > 0)
            decode(audioDecoder_, packet->payload, packet->payloadSize, 0);
    }

    // Everything still held becomes due.
    void drain(Clock::time_point now) { release(now + RtpInput::kReorderWait * 2); }

private:
    void release(Clock::time_point now) {
        while (auto released = order_.pop(now)) {
            const auto packet = RtpPacket::parse(released->datagram.data(), released->datagram.size());
            check(packet.has_value());
            for (const auto& picture : depacketizer_.push(*packet, released->lossBefore)) {
                if (picture.bytes.empty())
                    continue;  // as reception passes over it
                const int flags = (picture.key ? AV_PKT_FLAG_KEY : 0) | (picture.damaged ? AV_PKT_FLAG_CORRUPT : 0);
                setPacket(picture.bytes.data(), picture.bytes.size(), flags);
                videoDecoder_.decode(*packet_, [](const AVFrame& frame) { check(frame.width > 0); });
            }
        }
    }

    void decode(Decoder& decoder, const uint8_t* data, std::size_t size, int flags) {
        setPacket(data, size, flags);
        decoder.decode(*packet_, [](const AVFrame&) {});
    }

    void setPacket(const uint8_t* data, std::size_t size, int flags) {
        av_packet_unref(packet_);
        check(av_new_packet(packet_, int(size)) == 0);
        std::copy(data, data + size, packet_->data);
        packet_->flags = flags;
    }

    AVCodecParameters* video_ = nullptr;
    AVCodecParameters* audio_ = nullptr;
    RtpReorderBuffer order_;
    H264Depacketizer depacketizer_;
    VideoDecoder videoDecoder_;
    Decoder audioDecoder_;
    AVPacket* packet_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietTraces::install();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Call call;
    auto now = Clock::time_point{} + std::chrono::hours(1);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t control = data[at];
        const std::size_t length = std::min<std::size_t>((data[at + 1] << 8) | data[at + 2], size - at - 3);
        const uint8_t* datagram = data + at + 3;
        at += 3 + length;
        now += std::chrono::milliseconds(control >> 1);
        if (control & 1)
            call.receiveAudio(datagram, length);
        else
            call.receiveVideo(datagram, length, now);
    }
    call.drain(now);
    return 0;
}
