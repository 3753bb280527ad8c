// The emulator's RTP reception without a network: packets put back in order,
// losses found, and H.264 pictures rebuilt and marked damaged where packets
// of them were lost.
#include "H264Depacketizer.h"
#include "RtpPacket.h"
#include "RtpReorderBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = RtpReorderBuffer::Clock;
using Bytes = std::vector<uint8_t>;
// How long a gap in the sequence numbers is held open. The tests hand time points to the buffer,
// so they need not sleep through it.
constexpr auto kWait = std::chrono::milliseconds(100);

// Puts a 12-byte header in network byte order before the payload. 0x80 is version 2 without
// padding, extension or contributing sources; the marker is the top bit above payload type 96.
// Sequence 40000 becomes the bytes 0x9C 0x40.
Bytes rtp(uint16_t sequence, uint32_t timestamp, bool marker, const Bytes& payload, uint32_t ssrc = 0x1234) {
    const uint8_t header[] = {0x80,
                              uint8_t((marker ? 0x80 : 0) | 96),
                              uint8_t(sequence >> 8),
                              uint8_t(sequence),
                              uint8_t(timestamp >> 24),
                              uint8_t(timestamp >> 16),
                              uint8_t(timestamp >> 8),
                              uint8_t(timestamp),
                              uint8_t(ssrc >> 24),
                              uint8_t(ssrc >> 16),
                              uint8_t(ssrc >> 8),
                              uint8_t(ssrc)};
    Bytes datagram(sizeof header + payload.size());
    std::copy(std::begin(header), std::end(header), datagram.begin());
    std::copy(payload.begin(), payload.end(), datagram.begin() + sizeof header);
    return datagram;
}

// A stream of pictures, one a picture: a single NAL unit, or FU-A fragments
// when it takes more packets. Picture i carries the byte i in its slice.
struct Stream {
    std::vector<Bytes> packets;
    // Runs on from picture to picture, so the stream has no gaps until a test removes packets. Set
    // it before the first picture to start elsewhere.
    uint16_t sequence = 100;
    uint32_t ssrc = 0x1234;

    void picture(int index, int packetCount, bool key) {
        // NAL unit type 5 is a slice of a key picture (IDR), 1 a slice of any other.
        const uint8_t type = key ? 5 : 1;
        // damageOf divides by the same 3000 to name the picture again: index 3 is sent as 9000.
        const uint32_t timestamp = 3000u * uint32_t(index);
        if (packetCount == 1) {
            packets.push_back(rtp(sequence++, timestamp, true, {uint8_t(0x60 | type), uint8_t(index)}, ssrc));
            return;
        }
        for (int i = 0; i < packetCount; ++i) {
            // 0x80 marks the first fragment and 0x40 the last. Three fragments of a picture that
            // is not key get 0x81, 0x01 and 0x41.
            const uint8_t header = uint8_t((i == 0 ? 0x80 : 0) | (i == packetCount - 1 ? 0x40 : 0) | type);
            // 0x7C is type 28 (FU-A) with the upper bits 0x60, from which the receiver rebuilds
            // the unit's header: 0x60 | 1 gives 0x61. The RTP marker goes on the last fragment,
            // where the picture ends.
            packets.push_back(rtp(sequence++, timestamp, i == packetCount - 1, {0x7C, header, uint8_t(index)}, ssrc));
        }
    }
};

struct Received {
    bool key;
    bool damaged;
    Bytes bytes;
    uint32_t timestamp;
};

// Feeds datagrams (in the order given) at one instant, then lets the wait
// for missing packets pass.
std::vector<Received> receive(const std::vector<Bytes>& datagrams) {
    // 512 is far more than the packets of any stream here, so a gap ends by the wait and not by a
    // full buffer.
    RtpReorderBuffer order(512, kWait);
    H264Depacketizer depacketizer;
    std::vector<Received> pictures;
    const auto drain = [&](Clock::time_point now) {
        while (auto released = order.pop(now)) {
            // Dereferenced below without a check, because the loop further down pushes only
            // datagrams that parsed.
            const auto packet = RtpPacket::parse(released->datagram.data(), released->datagram.size());
            for (auto& picture : depacketizer.push(*packet, released->lossBefore))
                pictures.push_back({picture.key, picture.damaged, picture.bytes, picture.timestamp});
        }
    };
    const auto start = Clock::now();
    for (const Bytes& datagram : datagrams) {
        const auto packet = RtpPacket::parse(datagram.data(), datagram.size());
        if (packet)
            order.push(datagram, *packet, start);
        // Hands on what is in order already; packets behind a gap stay in the buffer, since no
        // time has passed.
        drain(start);
    }
    // Now the gaps count as lost, and the packets behind them come out with lossBefore set.
    drain(start + kWait);
    return pictures;
}

// Writes a picture as its index and a mark, "x" for damaged: timestamps 0 and 3000, the second
// damaged, give "0. 1x ". A picture that never came out has no entry.
std::string damageOf(const std::vector<Received>& pictures) {
    std::string marks;
    for (const auto& picture : pictures)
        marks += std::to_string(picture.timestamp / 3000) + (picture.damaged ? "x " : ". ");
    return marks;
}

TEST(RtpReception, PicturesAreRebuiltAsAnnexBFromEachPacketization) {
    Stream stream;
    stream.picture(0, 1, true);
    stream.picture(1, 3, false);
    // A STAP-A with two units, as senders put parameter sets with a slice.
    stream.packets.push_back(rtp(stream.sequence++, 6000, true, {0x18, 0, 2, 0x67, 0xAA, 0, 2, 0x65, 0xBB}));

    const auto pictures = receive(stream.packets);
    ASSERT_EQ(3u, pictures.size());
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x65, 0}), pictures[0].bytes);
    EXPECT_TRUE(pictures[0].key);
    // The three fragments carry the byte 1 once each, hence three of them behind a single start
    // code and header.
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x61, 1, 1, 1}), pictures[1].bytes) << "one unit from three fragments";
    EXPECT_FALSE(pictures[1].key);
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x65, 0xBB}), pictures[2].bytes);
    EXPECT_TRUE(pictures[2].key);
    EXPECT_EQ("0. 1. 2. ", damageOf(pictures));
}

// A loss shows as a jump in sequence numbers at the next packet. Without #4 (sequence 104), packet
// 105 follows 103: picture 2 is missing from the result and picture 3 bears the mark. Without #6,
// picture 3 lacks its end and the loss is reported at picture 4, so both are marked.
TEST(RtpReception, LossesDamageThePicturesTheyHit) {
    struct Case {
        const char* title;
        std::set<int> lost;        // indices into the stream's packets
        std::vector<int> swapped;  // a pair of indices that arrive swapped
        const char* damage;
    };
    // Pictures: 0 key (1 packet: #0), 1 (3 packets: #1-#3), 2 (1 packet: #4),
    // 3 (2 packets: #5-#6), 4 (1 packet: #7).
    const Case cases[] = {
        {"nothing lost", {}, {}, "0. 1. 2. 3. 4. "},
        {"a fragment inside a picture", {2}, {}, "0. 1x 2. 3. 4. "},
        {"its first fragment", {1}, {}, "0. 1x 2. 3. 4. "},
        {"a whole one-packet picture, which the decoder would conceal", {4}, {}, "0. 1. 3x 4. "},
        {"the last packet of a picture: the next may have lost its start", {6}, {}, "0. 1. 2. 3x 4x "},
        {"packets overtaking each other", {}, {2, 3}, "0. 1. 2. 3. 4. "},
        {"packets overtaking across pictures", {}, {4, 5}, "0. 1. 2. 3. 4. "},
    };
    Stream stream;
    stream.picture(0, 1, true);
    stream.picture(1, 3, false);
    stream.picture(2, 1, false);
    stream.picture(3, 2, false);
    stream.picture(4, 1, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<Bytes> arriving = stream.packets;
        // Swapped before the losses are applied, so lost would count arrival positions if a case
        // had both.
        if (!c.swapped.empty())
            std::swap(arriving[c.swapped[0]], arriving[c.swapped[1]]);
        std::vector<Bytes> kept;
        for (std::size_t i = 0; i < arriving.size(); ++i)
            if (!c.lost.count(int(i)))
                kept.push_back(arriving[i]);
        // receive builds a new buffer and depacketizer, so no case inherits the state of the one
        // before.
        EXPECT_EQ(c.damage, damageOf(receive(kept)));
    }
}

TEST(RtpReception, CopiesAndANewSourceAreNoLoss) {
    Stream first;
    first.picture(0, 1, true);
    first.picture(1, 2, false);
    std::vector<Bytes> arriving = first.packets;
    arriving.push_back(first.packets[2]);  // a copy of the last one
    // The sender opened its stream again: another source, sequence numbers
    // from elsewhere.
    Stream second;
    // The new source is what tells this from a loss: the first stream ends at sequence 102, and
    // 40000 would otherwise look like a huge gap.
    second.ssrc = 0x9999;
    second.sequence = 40000;
    // Indices go on from the first stream so that damageOf lists the pictures of both as 0 to 3.
    second.picture(2, 1, true);
    second.picture(3, 1, false);
    arriving.insert(arriving.end(), second.packets.begin(), second.packets.end());

    const auto pictures = receive(arriving);
    EXPECT_EQ("0. 1. 2. 3. ", damageOf(pictures));
    EXPECT_EQ((Bytes{0, 0, 0, 1, 0x61, 1, 1}), pictures[1].bytes) << "the copy is not added";
}

TEST(RtpReception, AMissingPacketIsLostOnlyOnceTheWaitIsOverOrTheBufferFull) {
    const auto start = Clock::now();
    // Room for just three packets, so that the second half of the test can fill it.
    RtpReorderBuffer order(3, kWait);
    const auto push = [&](uint16_t sequence, Clock::time_point at) {
        const Bytes datagram = rtp(sequence, 0, false, {0x61});
        order.push(datagram, *RtpPacket::parse(datagram.data(), datagram.size()), at);
    };
    push(1, start);
    push(3, start);
    // Packet 1 comes out at once: nothing before it is known to be missing. Packet 3 then waits
    // for 2.
    ASSERT_TRUE(order.pop(start));
    EXPECT_FALSE(order.pop(start + kWait / 2)) << "2 may still come";
    EXPECT_EQ(start + kWait, order.deadline());
    const auto three = order.pop(start + kWait);
    ASSERT_TRUE(three);
    EXPECT_TRUE(three->lossBefore);
    push(2, start + kWait);
    EXPECT_FALSE(order.pop(start + 2 * kWait)) << "too late: counted as lost already";
    // The late packet was dropped, so nothing is held that a deadline could apply to.
    EXPECT_FALSE(order.deadline());

    // Packet 4 is missing now, and 5, 6 and 7 fill the three places. All times are start, so the
    // wait cannot be what releases 5.
    push(5, start);
    push(6, start);
    push(7, start);
    const auto five = order.pop(start);
    ASSERT_TRUE(five) << "a full buffer waits no longer";
    EXPECT_TRUE(five->lossBefore);
    // 6 follows 5 directly, so the loss is reported once, at the first packet behind the gap.
    EXPECT_FALSE(order.pop(start)->lossBefore);
}

TEST(RtpReception, RtcpAndMalformedDatagramsAreNoRtp) {
    // Read as RTP, the byte 200 would be a marker with payload type 72; it is the RTCP packet type
    // of a sender report.
    const Bytes senderReport = {0x80, 200, 0, 6, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(RtpPacket::parse(senderReport.data(), senderReport.size()));
    // Four bytes cannot hold the fixed 12-byte header.
    const Bytes tooShort = {0x80, 96, 0, 1};
    EXPECT_FALSE(RtpPacket::parse(tooShort.data(), tooShort.size()));
    Bytes padded = rtp(7, 9, true, {0x61, 1, 0, 0, 3});
    // This bit announces padding, whose last byte gives its length, itself included: 5 payload
    // bytes less 3 leave 2.
    padded[0] |= 0x20;  // the last 3 bytes are padding
    const auto packet = RtpPacket::parse(padded.data(), padded.size());
    ASSERT_TRUE(packet);
    EXPECT_EQ(2u, packet->payloadSize);
    // Taking 200 from 5 bytes would leave a negative size, so the datagram has to be refused.
    padded.back() = 200;  // more padding than the packet holds
    EXPECT_FALSE(RtpPacket::parse(padded.data(), padded.size()));
}

}  // namespace
