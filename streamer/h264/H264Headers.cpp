#include "h264/H264Headers.h"

#include "h264/H264BitReader.h"

namespace streamer {
namespace {

// The profiles whose sequence parameter sets carry the chroma format and bit
// depths.
bool hasChromaFields(uint32_t profile) {
    for (uint32_t high : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (profile == high)
            return true;
    return false;
}

}  // namespace

bool H264Headers::readSequence(const uint8_t* payload, size_t size) {
    std::vector<uint8_t> rbsp = H264BitReader::unescape(payload, size);
    H264BitReader in(rbsp);
    uint32_t profile = in.bits(8);
    in.bits(16);  // constraint flags, level
    in.unsignedGolomb();
    if (hasChromaFields(profile)) {
        if (in.unsignedGolomb() != 1)  // 4:2:0 only
            return false;
        in.unsignedGolomb();
        in.unsignedGolomb();
        in.flag();
        if (in.flag())  // scaling matrices: not written by our encoder
            return false;
    }
    log2MaxFrameNum = int(in.unsignedGolomb()) + 4;
    pocType = int(in.unsignedGolomb());
    if (pocType == 0)
        in.unsignedGolomb();
    else if (pocType == 1)
        return false;
    in.unsignedGolomb();  // reference frames
    in.flag();            // frame_num gaps
    int widthInMbs = int(in.unsignedGolomb()) + 1;
    int heightInMbs = int(in.unsignedGolomb()) + 1;
    bool framesOnly = in.flag();
    macroblocks = widthInMbs * heightInMbs;
    return framesOnly && !in.overrun();
}

bool H264Headers::readPicture(const uint8_t* payload, size_t size) {
    std::vector<uint8_t> rbsp = H264BitReader::unescape(payload, size);
    H264BitReader in(rbsp);
    ppsId = int(in.unsignedGolomb());
    in.unsignedGolomb();  // its sequence parameter set
    cabac = in.flag();
    in.flag();  // bottom field POC
    if (in.unsignedGolomb() != 0)
        return false;  // slice groups
    in.unsignedGolomb();
    in.unsignedGolomb();
    weightedPrediction = in.flag();
    in.bits(2);
    initialQp = 26 + in.signedGolomb();
    in.signedGolomb();
    in.signedGolomb();
    deblockingControl = in.flag();
    in.flag();
    redundantPictureCount = in.flag();
    return !in.overrun();
}

}  // namespace streamer
