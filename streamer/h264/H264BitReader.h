// Reads the fields of an H.264 header (fixed-width and Exp-Golomb codes) from
// its payload with the emulation-prevention bytes taken out. Called from the
// video thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace streamer {

class H264BitReader {
public:
    explicit H264BitReader(const std::vector<uint8_t>& rbsp) : data_(rbsp) {}

    uint32_t bits(int count);
    bool flag() { return bits(1) != 0; }
    uint32_t unsignedGolomb();
    int32_t signedGolomb();
    // Bits read so far.
    size_t position() const { return position_; }
    // True once a read went past the end; every read after it gives 0.
    bool overrun() const { return overrun_; }

    // A NAL unit's payload (after its one-byte header) without the
    // emulation-prevention bytes.
    static std::vector<uint8_t> unescape(const uint8_t* payload, size_t size);

private:
    const std::vector<uint8_t>& data_;
    size_t position_ = 0;
    bool overrun_ = false;
};

}  // namespace streamer
