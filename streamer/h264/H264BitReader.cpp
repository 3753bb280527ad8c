/*
 * Reads bits, most significant first, from a borrowed byte vector that must outlive the reader.
 * The Golomb reads are built on bits(), so its one end check covers them too.
 */
#include "h264/H264BitReader.h"

namespace streamer {

uint32_t H264BitReader::bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        if (position_ >= data_.size() * 8) {
            overrun_ = true;
            return 0;
        }
        value = value << 1 | ((data_[position_ / 8] >> (7 - position_ % 8)) & 1);
        ++position_;
    }
    return value;
}

uint32_t H264BitReader::unsignedGolomb() {
    int zeros = 0;
    // Past the end flag() reads as false, so only the overrun test ends this loop.
    while (!flag() && !overrun_)
        if (++zeros > 31) {
            overrun_ = true;
            return 0;
        }
    // For example, 00101 has two zeros: (4 - 1) + 1 = 4.
    return ((1u << zeros) - 1) + bits(zeros);
}

int32_t H264BitReader::signedGolomb() {
    uint32_t code = unsignedGolomb();
    // Codes 1, 2, 3, 4 become 1, -1, 2, -2.
    return code & 1 ? int32_t((code + 1) / 2) : -int32_t(code / 2);
}

std::vector<uint8_t> H264BitReader::unescape(const uint8_t* payload, size_t size) {
    std::vector<uint8_t> rbsp;
    rbsp.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && payload[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = payload[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(payload[i]);
    }
    return rbsp;
}

}  // namespace streamer
