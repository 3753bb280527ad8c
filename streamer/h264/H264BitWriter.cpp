/*
 * Packs bits, most significant first, into a growing byte vector; the Golomb codes and trailing
 * bits go through bits(). Apart from that, it wraps a finished payload as a NAL unit.
 */
#include "h264/H264BitWriter.h"

namespace streamer {

void H264BitWriter::bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        if (used_ == 0)
            bytes_.push_back(0);
        bytes_.back() |= uint8_t(((value >> i) & 1) << (7 - used_));
        used_ = (used_ + 1) % 8;
    }
}

void H264BitWriter::unsignedGolomb(uint32_t value) {
    // For example, 4 gives code 5, binary 101, and length 2: two zeros, then 101.
    uint64_t code = uint64_t(value) + 1;
    int length = 0;
    while (code >> (length + 1))
        ++length;
    bits(0, length);
    bits(uint32_t(code), length + 1);
}

void H264BitWriter::signedGolomb(int32_t value) {
    // Maps 1, -1, 2, -2 to 1, 2, 3, 4, so small values of either sign stay short.
    unsignedGolomb(value > 0 ? uint32_t(value) * 2 - 1 : uint32_t(-int64_t(value)) * 2);
}

void H264BitWriter::trailingBits() {
    flag(true);
    while (!byteAligned())
        flag(false);
}

void H264BitWriter::appendNal(uint8_t header, const std::vector<uint8_t>& payload, std::vector<uint8_t>& out) {
    const uint8_t startCode[] = {0, 0, 0, 1};
    out.insert(out.end(), startCode, startCode + sizeof startCode);
    out.push_back(header);
    int zeros = 0;
    for (uint8_t byte : payload) {
        // 0 0 1 goes out as 0 0 3 1; the inserted 3 breaks the run, so the count restarts.
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    // A payload ending in zero would run into the next start code.
    if (!payload.empty() && payload.back() == 0)
        out.push_back(3);
}

}  // namespace streamer
