// Makes the P frames that repeat the last picture without the encoder: every
// macroblock skipped, a few dozen bytes built from the parameter sets, so an
// unchanged screen costs next to nothing to send at the frame rate.
//
// With no B-frames the encoder numbers its pictures by frame_num alone (POC
// type 2), which forbids two non-reference pictures in a row, so a skip frame
// is a reference picture. It takes the place of the picture it repeats in the
// decoder's reference list (a marking that drops the one before it), so the
// list holds, in the same order, the pictures the encoder predicts from, with
// any number of reference frames. The encoder does not know about skip frames:
// its later slices get their frame_num moved on by the skip frames since its
// last IDR, rewritten in place (the field keeps its width).
//
// Called from the video thread.
#pragma once

#include "h264/H264Headers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace streamer {

class SkipFrameWriter {
public:
    // Takes the encoder's parameter sets (Annex B NAL units); false when
    // skip frames cannot go into its stream.
    bool start(const uint8_t* stream, size_t size);
    bool usable() const { return usable_; }

    // Appends one skip frame, Annex B, to out.
    void appendSkipFrame(std::vector<uint8_t>& out);
    // Appends one of the encoder's NAL units (with its start code) to out,
    // renumbered after the skip frames so far. Returns the QP of a P slice,
    // or -1 for any other NAL unit (or one not read here).
    int appendEncoderNal(const uint8_t* nal, size_t size, std::vector<uint8_t>& out);

private:
    bool readParameterSet(const uint8_t* nal, size_t size);
    // From the field after frame_num to slice_qp_delta; -1 when unreadable.
    int sliceQp(class H264BitReader& in, int nalRefIdc, int nalType, int sliceType) const;
    uint32_t maxFrameNum() const { return 1u << headers_.log2MaxFrameNum; }

    H264Headers headers_;
    bool haveSequence_ = false;
    bool havePicture_ = false;
    bool usable_ = false;
    uint32_t skipped_ = 0;       // skip frames since the encoder's last IDR
    uint32_t lastFrameNum_ = 0;  // of the last picture sent
};

}  // namespace streamer
