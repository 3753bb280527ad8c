// H.264's arithmetic coder (CABAC), encoding side, for the few bins a slice
// written here needs: context-coded decisions and the end-of-slice flag.
// Called from the video thread.
#pragma once

#include <cstdint>

namespace streamer {

class H264BitWriter;

class CabacWriter {
public:
    struct Context {
        uint8_t state = 0;
        uint8_t mostProbable = 0;
    };
    // A context's starting state from its (m, n) pair at the slice's QP.
    static Context context(int m, int n, int sliceQp);

    // Starts at a byte boundary of out, which must outlive the writer.
    explicit CabacWriter(H264BitWriter& out) : out_(out) {}

    void decision(Context& context, int bin);
    // end_of_slice_flag; true also flushes, and its last bit is the slice's
    // stop bit.
    void terminate(bool last);

private:
    void renormalise();
    void putBit(int bit);

    H264BitWriter& out_;
    uint32_t low_ = 0;
    uint32_t range_ = 510;
    bool firstBit_ = true;
    int outstanding_ = 0;
};

}  // namespace streamer
