// Writes the fields of an H.264 header into a payload, and wraps a finished
// payload as an Annex B NAL unit with its emulation-prevention bytes. Called
// from the video thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace streamer {

class H264BitWriter {
public:
    void bits(uint32_t value, int count);
    void flag(bool value) { bits(value ? 1 : 0, 1); }
    void unsignedGolomb(uint32_t value);
    void signedGolomb(int32_t value);
    // The stop bit and the zero bits up to the next byte.
    void trailingBits();
    bool byteAligned() const { return used_ == 0; }
    size_t bitCount() const { return bytes_.size() * 8 - (used_ ? 8 - used_ : 0); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // Appends a start code, the header byte and payload with an
    // emulation-prevention byte wherever it would look like a start code.
    static void appendNal(uint8_t header, const std::vector<uint8_t>& payload, std::vector<uint8_t>& out);

private:
    std::vector<uint8_t> bytes_;
    int used_ = 0;  // bits used of the last byte; 0 when it is full
};

}  // namespace streamer
