/*
 * Watches one interface for outgoing packets and notes the moment each stamped step could be
 * decoded. start() opens the decoder and the packet socket, then hands both to a thread that
 * passes every outgoing IPv4 packet to take(). That strips the headers down to RTP, rebuilds
 * pictures, decodes them and reads the step from each frame. The thread writes decoded_ and
 * callers copy it, both under mutex_.
 */
#include "SentStreamDecoder.h"

#include "RtpPacket.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kH264PayloadType = 96;

}  // namespace

// stamp is kept by reference, so it must outlive this object.
SentStreamDecoder::SentStreamDecoder(const std::string& interface, const std::string& receiverIp,
                                     const FrameStamp& stamp)
    : interface_(interface), stamp_(stamp) {
    inet_pton(AF_INET, receiverIp.c_str(), &receiver_);
    parameters_ = avcodec_parameters_alloc();
    parameters_->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters_->codec_id = AV_CODEC_ID_H264;
}

SentStreamDecoder::~SentStreamDecoder() {
    // The thread uses socket_ and decoder_, so it is joined before either goes; its poll timeout
    // lets it notice stop_.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (socket_ >= 0)
        ::close(socket_);
    avcodec_parameters_free(&parameters_);
}

bool SentStreamDecoder::start(std::string* why) {
    QString error;
    if (!decoder_.open(*parameters_, {}, &error)) {
        *why = error.toStdString();
        return false;
    }
    // Only a socket for every protocol sees what this host sends.
    socket_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_ALL);
    // An unknown name gives index 0, which bind would take as all interfaces, hence the test
    // below.
    local.sll_ifindex = int(if_nametoindex(interface_.c_str()));
    if (socket_ < 0 || local.sll_ifindex == 0 ||
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        *why = "cannot watch " + interface_ + ": " + std::strerror(errno);
        return false;
    }
    // Started last, so a failed start() leaves no thread to join.
    thread_ = std::thread(&SentStreamDecoder::run, this);
    return true;
}

std::map<uint16_t, SentStreamDecoder::Clock::time_point> SentStreamDecoder::decoded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return decoded_;
}

void SentStreamDecoder::run() {
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        sockaddr_ll from{};
        socklen_t length = sizeof from;
        const ssize_t got =
            ::recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got > 0 && from.sll_pkttype == PACKET_OUTGOING && from.sll_protocol == htons(ETH_P_IP))
            take(buffer.data(), std::size_t(got), Clock::now());
    }
}

// An IPv4 datagram to the receiver that carries the screen's RTP.
void SentStreamDecoder::take(const uint8_t* ip, std::size_t size, Clock::time_point now) {
    if (size < sizeof(iphdr))
        return;
    // SOCK_DGRAM already removed the link-layer header, so the data begins with the IP header.
    const auto* header = reinterpret_cast<const iphdr*>(ip);
    // ihl counts 32-bit words: 5 means 20 bytes, so at least 28 are needed with the UDP header.
    const std::size_t headerSize = std::size_t(header->ihl) * 4;
    if (header->protocol != IPPROTO_UDP || header->daddr != receiver_ || size < headerSize + sizeof(udphdr))
        return;
    const uint8_t* udp = ip + headerSize + sizeof(udphdr);
    const std::size_t udpSize = size - headerSize - sizeof(udphdr);
    const auto packet = RtpPacket::parse(udp, udpSize);
    // The top bit of this byte is the RTP marker: 0xE0 is type 96 with the marker set.
    if (!packet || (udp[1] & 0x7F) != kH264PayloadType)
        return;
    for (auto& picture : depacketizer_.push(*packet, false)) {
        if (picture.bytes.empty())
            continue;
        AVPacket* encoded = av_packet_alloc();
        // Allocates the zeroed padding that libavcodec requires behind the data.
        av_new_packet(encoded, int(picture.bytes.size()));
        std::memcpy(encoded->data, picture.bytes.data(), picture.bytes.size());
        encoded->flags = picture.key ? AV_PKT_FLAG_KEY : 0;
        decoder_.decode(*encoded, [&](const AVFrame& frame) {
            uint16_t step = 0;
            if (!stamp_.read(&frame, step))
                return;
            std::lock_guard<std::mutex> lock(mutex_);
            // emplace keeps the first time when a step is decoded again; now was taken before
            // decoding, so decoding time is not in it.
            decoded_.emplace(step, now);
        });
        av_packet_free(&encoded);
    }
}
