// The sender reports that go out with each stream on its own port: they map
// the stream's timestamps to the wall clock time of the media clock's zero,
// whenever the stream opened, so that a receiver lines picture and sound up.
#include "RtpPacket.h"
#include "RtpSender.h"
#include "SenderReport.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace {

constexpr int64_t kSecond = 1000000;

// A UDP socket on a free loopback port.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~Listener() { ::close(fd_); }

    uint16_t port() const { return port_; }
    // The next datagram; empty after the time-out.
    std::vector<uint8_t> receive(int timeoutMs) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1)
            return {};
        std::vector<uint8_t> datagram(2048);
        const ssize_t got = ::recv(fd_, datagram.data(), datagram.size(), 0);
        datagram.resize(got > 0 ? size_t(got) : 0);
        return datagram;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

int64_t unixMicrosNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct StreamKind {
    const char* name;
    AVMediaType type;
    AVCodecID codec;
    int clockRate;
    int payloadType;
    std::vector<uint8_t> payload;
};

TEST(SenderReports, MapTimestampsToTheMediaClocksZero) {
    const std::vector<StreamKind> kinds = {
        {"picture",
         AVMEDIA_TYPE_VIDEO,
         AV_CODEC_ID_H264,
         90000,
         streamer::kVideoPayloadType,
         {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0x43}},
        {"sound", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_OPUS, 48000, streamer::kAudioPayloadType, {0xFC, 0xFF, 0xFE}},
    };
    for (const StreamKind& kind : kinds) {
        // The clock started seven seconds before this stream opened, as the
        // sound's clock did when its source came late.
        const int64_t zero = (unixMicrosNow() - 7 * kSecond) / 1000 * 1000;
        AVCodecParameters* parameters = avcodec_parameters_alloc();
        parameters->codec_type = kind.type;
        parameters->codec_id = kind.codec;
        if (kind.type == AVMEDIA_TYPE_VIDEO) {
            parameters->width = 640;
            parameters->height = 360;
        } else {
            parameters->sample_rate = kind.clockRate;
            av_channel_layout_default(&parameters->ch_layout, 2);
        }
        Listener listener;
        streamer::RtpSender sender;
        ASSERT_TRUE(sender.open("127.0.0.1", listener.port(), parameters, AVRational{1, kind.clockRate},
                                kind.payloadType, zero))
            << kind.name;
        avcodec_parameters_free(&parameters);

        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, static_cast<int>(kind.payload.size()));
        std::copy(kind.payload.begin(), kind.payload.end(), packet->data);
        const int64_t captured = 7 * kSecond + 250000;  // on the media clock
        packet->pts = packet->dts = captured * kind.clockRate / kSecond;
        sender.send(packet, AVRational{1, kind.clockRate});
        av_packet_free(&packet);

        std::optional<SenderReport> report;
        std::optional<uint32_t> timestamp;
        while (!report || !timestamp) {
            const std::vector<uint8_t> datagram = listener.receive(5000);
            ASSERT_FALSE(datagram.empty()) << kind.name << ": no report and packet";
            if (const auto found = SenderReport::find(datagram.data(), datagram.size()))
                report = found;
            else if (const auto rtp = RtpPacket::parse(datagram.data(), datagram.size()))
                timestamp = rtp->timestamp;
        }
        // Within the millisecond the muxer rounds the zero to.
        EXPECT_NEAR(report->senderMicrosAt(*timestamp, kind.clockRate), zero + captured, 1000) << kind.name;
    }
}

}  // namespace
