/*
 * Builds P slices that skip every macroblock and shifts the frame_num of the encoder's own slices
 * to make room for them. start() has to succeed first, since both append methods work from the
 * headers it reads. They share skipped_, the shift to apply, and lastFrameNum_, which the next
 * skip frame follows. The encoder's units therefore have to pass through appendEncoderNal() in the
 * order they are sent.
 */
#include "h264/SkipFrameWriter.h"

#include "h264/CabacWriter.h"
#include "h264/H264BitReader.h"
#include "h264/H264BitWriter.h"

namespace streamer {
namespace {

constexpr int kSliceNal = 1, kIdrNal = 5, kSequenceNal = 7, kPictureNal = 8;
constexpr int kSliceP = 0, kSliceI = 2, kSliceSI = 4, kAllSlicesP = 5;
// nal_ref_idc 2, a non-IDR slice.
constexpr uint8_t kSkipFrameHeader = 0x41;
// mb_skip_flag of a P slice with neither neighbour coded (ctxIdx 11) at
// cabac_init_idc 0.
constexpr int kSkipFlagM = 23, kSkipFlagN = 33;

// The length of the start code the NAL unit begins with.
size_t startCodeLength(const uint8_t* nal, size_t size) {
    if (size >= 4 && nal[0] == 0 && nal[1] == 0 && nal[2] == 0 && nal[3] == 1)
        return 4;
    if (size >= 3 && nal[0] == 0 && nal[1] == 0 && nal[2] == 1)
        return 3;
    return 0;
}

// Calls each(nal, size) for every NAL unit of an Annex B stream, start code
// included.
template <typename Each>
void forEachNal(const uint8_t* stream, size_t size, Each each) {
    size_t begin = 0;
    for (size_t i = 3; i + 3 <= size; ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            // A zero just before 0 0 1 is the first byte of a four-byte start code, so it goes
            // with the next unit.
            size_t end = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
            if (end > begin)
                each(stream + begin, end - begin);
            begin = end;
            i += 2;
        }
    }
    // No start code follows the last unit, so the loop leaves it for here.
    if (size > begin)
        each(stream + begin, size - begin);
}

void skipReferenceListChanges(H264BitReader& in) {
    if (!in.flag())
        return;
    // Each operation carries one operand and 3 ends the list. A slice cut short may never give a
    // 3, so an overrun ends the loop too.
    for (uint32_t operation; (operation = in.unsignedGolomb()) != 3 && !in.overrun();)
        in.unsignedGolomb();
}

void skipReferenceMarking(H264BitReader& in, bool idr) {
    if (idr) {
        in.bits(2);
        return;
    }
    if (!in.flag())
        return;
    // Operation 0 ends the list. Operation 5 has no operand, 3 has two, and the others are read
    // with one.
    for (uint32_t operation; (operation = in.unsignedGolomb()) != 0 && !in.overrun();) {
        if (operation != 5)
            in.unsignedGolomb();
        if (operation == 3)
            in.unsignedGolomb();
    }
}

}  // namespace

bool SkipFrameWriter::start(const uint8_t* stream, size_t size) {
    // Cleared first, so that a second start() cannot pass on the sets of an earlier stream.
    haveSequence_ = havePicture_ = usable_ = false;
    bool readable = true;
    forEachNal(stream, size, [&](const uint8_t* nal, size_t length) { readable &= readParameterSet(nal, length); });
    // With POC type 2 the slice header has no picture order field. The slices written and read
    // here rely on that, and changing frame_num is enough to renumber a picture.
    usable_ = readable && haveSequence_ && havePicture_ && headers_.pocType == 2;
    skipped_ = lastFrameNum_ = 0;
    return usable_;
}

bool SkipFrameWriter::readParameterSet(const uint8_t* nal, size_t size) {
    size_t header = startCodeLength(nal, size);
    // A unit with no start code or no payload is passed over without failing; a set missing
    // because of it shows in haveSequence_ or havePicture_.
    if (header == 0 || header + 1 >= size)
        return true;
    int type = nal[header] & 0x1F;
    const uint8_t* payload = nal + header + 1;
    size_t payloadSize = size - header - 1;
    // The assignment is meant: the result is both remembered and returned.
    if (type == kSequenceNal)
        return haveSequence_ = headers_.readSequence(payload, payloadSize);
    if (type == kPictureNal)
        return havePicture_ = headers_.readPicture(payload, payloadSize);
    return true;
}

void SkipFrameWriter::appendSkipFrame(std::vector<uint8_t>& out) {
    // Wraps at the width of the field: with 4 bits, 15 is followed by 0. usable_ is not checked
    // here, so the caller has to.
    uint32_t frameNum = (lastFrameNum_ + 1) % maxFrameNum();
    H264BitWriter slice;
    // From here the fields follow the order of the standard's slice header. Nothing in the stream
    // names them, so one left out or added shifts the meaning of all that follow.
    slice.unsignedGolomb(0);
    slice.unsignedGolomb(kAllSlicesP);
    slice.unsignedGolomb(uint32_t(headers_.ppsId));
    slice.bits(frameNum, headers_.log2MaxFrameNum);
    if (headers_.redundantPictureCount)
        slice.unsignedGolomb(0);
    slice.flag(true);  // one active reference: the picture repeated
    slice.unsignedGolomb(0);
    slice.flag(false);  // the list as it is
    if (headers_.weightedPrediction) {
        slice.unsignedGolomb(0);  // luma and chroma weight denominators
        slice.unsignedGolomb(0);
        slice.flag(false);  // no weights for the one reference
        slice.flag(false);
    }
    // Takes the place of the picture before it among the references.
    slice.flag(true);
    // Operation 1 drops a short-term reference, the 0 after it picks the picture numbered just
    // before this one, and the last 0 ends the list.
    slice.unsignedGolomb(1);
    slice.unsignedGolomb(0);
    slice.unsignedGolomb(0);
    // cabac_init_idc 0, which kSkipFlagM and kSkipFlagN belong to; they have to change together.
    if (headers_.cabac)
        slice.unsignedGolomb(0);
    slice.signedGolomb(0);  // the slice at the initial QP
    if (headers_.deblockingControl)
        slice.unsignedGolomb(1);  // nothing to filter
    if (headers_.cabac) {
        // CABAC data starts on a byte boundary, and the standard fills the gap with ones.
        while (!slice.byteAligned())
            slice.flag(true);
        CabacWriter coder(slice);
        // The context starts from the slice's QP, which is the initial one because the delta
        // written above is 0.
        CabacWriter::Context skipFlag = CabacWriter::context(kSkipFlagM, kSkipFlagN, headers_.initialQp);
        for (int mb = 0; mb < headers_.macroblocks; ++mb) {
            coder.decision(skipFlag, 1);
            // The end-of-slice decision follows each macroblock and is true for the last one only.
            coder.terminate(mb + 1 == headers_.macroblocks);
        }
        while (!slice.byteAligned())
            slice.flag(false);
    } else {
        // Without CABAC a single run length covers the whole frame, such as 8160 for 120 x 68
        // macroblocks.
        slice.unsignedGolomb(uint32_t(headers_.macroblocks));
        slice.trailingBits();
    }
    H264BitWriter::appendNal(kSkipFrameHeader, slice.bytes(), out);
    lastFrameNum_ = frameNum;
    ++skipped_;
}

int SkipFrameWriter::appendEncoderNal(const uint8_t* nal, size_t size, std::vector<uint8_t>& out) {
    size_t header = startCodeLength(nal, size);
    // Type 0 stands for a unit without a readable header, which is then copied through unchanged.
    int type = header && header < size ? nal[header] & 0x1F : 0;
    if (!usable_ || (type != kSliceNal && type != kIdrNal)) {
        out.insert(out.end(), nal, nal + size);
        return -1;
    }
    // An IDR picture restarts the numbering, so earlier skip frames no longer shift it.
    if (type == kIdrNal)
        skipped_ = 0;
    std::vector<uint8_t> rbsp = H264BitReader::unescape(nal + header + 1, size - header - 1);
    H264BitReader in(rbsp);
    in.unsignedGolomb();
    // Types 5 to 9 repeat 0 to 4 with the promise that the whole picture is of that type.
    int sliceType = int(in.unsignedGolomb() % 5);
    in.unsignedGolomb();
    size_t frameNumAt = in.position();
    // With 4 bits, an encoder number of 15 after two skip frames becomes 17 % 16 = 1.
    uint32_t frameNum = (in.bits(headers_.log2MaxFrameNum) + skipped_) % maxFrameNum();
    int qp = sliceQp(in, nal[header] >> 5 & 3, type, sliceType);
    lastFrameNum_ = frameNum;
    if (skipped_ == 0) {
        out.insert(out.end(), nal, nal + size);
        return qp;
    }
    // Overwrites the field in the unescaped bytes, highest bit first. appendNal() then escapes the
    // payload afresh, since the new number may need emulation-prevention bytes in other places.
    for (int bit = 0; bit < headers_.log2MaxFrameNum; ++bit) {
        size_t at = frameNumAt + size_t(bit);
        uint8_t mask = uint8_t(0x80 >> (at % 8));
        bool set = (frameNum >> (headers_.log2MaxFrameNum - 1 - bit)) & 1;
        rbsp[at / 8] = uint8_t(set ? rbsp[at / 8] | mask : rbsp[at / 8] & ~mask);
    }
    H264BitWriter::appendNal(nal[header], rbsp, out);
    return qp;
}

int SkipFrameWriter::sliceQp(H264BitReader& in, int nalRefIdc, int nalType, int sliceType) const {
    // The reader has to stand just after frame_num; what follows is read only to reach
    // slice_qp_delta.
    if (nalType == kIdrNal)
        in.unsignedGolomb();  // idr_pic_id
    if (headers_.redundantPictureCount)
        in.unsignedGolomb();
    bool predicted = sliceType != kSliceI && sliceType != kSliceSI;
    if (sliceType != kSliceP && predicted)
        return -1;  // B and SP slices: not written by our encoder
    if (predicted) {
        if (in.flag())
            in.unsignedGolomb();
        skipReferenceListChanges(in);
        if (headers_.weightedPrediction)
            return -1;
    }
    if (nalRefIdc != 0)
        skipReferenceMarking(in, nalType == kIdrNal);
    if (headers_.cabac && predicted)
        in.unsignedGolomb();
    int qp = headers_.initialQp + in.signedGolomb();
    return in.overrun() || sliceType != kSliceP ? -1 : qp;
}

}  // namespace streamer
