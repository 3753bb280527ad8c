// What the encoder's parameter sets say that a slice header written or
// rewritten here depends on. Called from the video thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace streamer {

struct H264Headers {
    int ppsId = 0;
    int log2MaxFrameNum = 0;
    int pocType = 0;
    int macroblocks = 0;  // in a frame
    bool cabac = false;
    bool weightedPrediction = false;
    bool deblockingControl = false;
    bool redundantPictureCount = false;
    int initialQp = 26;

    // Reads a sequence parameter set's payload (after the NAL header byte);
    // false for one this code does not follow (fields, POC type 1).
    bool readSequence(const uint8_t* payload, size_t size);
    // The same for a picture parameter set (one slice group only).
    bool readPicture(const uint8_t* payload, size_t size);
};

}  // namespace streamer
