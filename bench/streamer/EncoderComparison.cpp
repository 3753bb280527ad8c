// Our x264 path (VideoEncoder: unchanged macroblocks constant, skip frames,
// held quantiser) beside OpenH264's screen-content mode, on the same office
// content at 1920x1080@30: typing, and a panel that scrolls now and then.
// Both encode the same 300 pictures on one thread; FFmpeg's decoder, failing
// on any error, decodes both streams for PSNR-Y against the pictures.
// Prints bench rows "figure | ours | peer | ratio | target", OpenH264 as the
// peer.
#include "EncodedPacketSink.h"
#include "VideoEncoder.h"
#include "VideoFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <wels/codec_api.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using streamer::FrameRect;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFramerate = 30, kFrames = 300, kMaxKbps = 8000;

// Sums user and system time over the whole process, so work an encoder does on threads of its own
// counts too. Callers take the difference around a single encode call.
double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The office content, picture by picture, with what each changed.
class OfficeScene {
public:
    // The buffer's linesize may exceed the width, so every access steps by linesize. The paper is
    // filled first, then the panel gets a 16-pixel line of text every 24 pixels: 864 / 24 = 36
    // lines.
    OfficeScene() : picture_(av_frame_alloc()) {
        picture_->format = AV_PIX_FMT_YUV420P;
        picture_->width = kWidth;
        picture_->height = kHeight;
        av_frame_get_buffer(picture_, 0);
        fill({0, 0, kWidth, kHeight}, 0);
        for (int y = panel_.y; y < panel_.y + panel_.height; y += 24)
            text({panel_.x, y, panel_.width, 16}, y);
    }
    ~OfficeScene() { av_frame_free(&picture_); }
    AVFrame* picture() { return picture_; }
    // The next picture; returns what changed.
    std::vector<FrameRect> next(int frame) {
        // Scrolls fall on pictures 8, 17, 26 and so on, whose remainder by 3 is 2, so a scroll and
        // a typed character do not meet in one picture.
        if (frame % 9 == 8)
            return {scroll(frame)};
        if (frame % 3 == 0) {
            // Eighty characters of 12 pixels fill a line in 240 pictures. Picture 237 types at x =
            // 1048, which ends at 1060, short of the panel at 1152; picture 240 starts again at x
            // = 100, 24 pixels lower.
            FrameRect character{100 + (frame / 3 % 80) * 12, 200 + frame / 240 * 24, 12, 16};
            text(character, frame);
            return {character};
        }
        // An empty list means that the picture is the same as the one before.
        return {};
    }

private:
    void fill(const FrameRect& area, int) {
        for (int y = area.y; y < area.y + area.height; ++y)
            std::memset(picture_->data[0] + y * picture_->linesize[0] + area.x, 235, size_t(area.width));
        // Chroma has half the resolution both ways, so the area's position and size must be even.
        // 128 is neutral, which keeps the scene grey; text and scrolling then need to touch luma
        // alone.
        for (int plane = 1; plane < 3; ++plane)
            for (int y = area.y / 2; y < (area.y + area.height) / 2; ++y)
                std::memset(picture_->data[plane] + y * picture_->linesize[plane] + area.x / 2, 128,
                            size_t(area.width / 2));
    }
    // Glyph-like strokes: thin dark lines on the paper.
    void text(const FrameRect& area, int seed) {
        // The pattern depends on position and seed alone, so both encoders' runs draw identical
        // pictures.
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x)
                picture_->data[0][y * picture_->linesize[0] + x] =
                    ((x * 7 + y * 3 + seed * 13) % 11 < 3 || (x + seed) % 12 == 0) ? 40 : 235;
    }
    FrameRect scroll(int frame) {
        constexpr int kLine = 24;
        // Going from top to bottom lets the copy work in place: each row is read from 24 rows
        // below before that row is itself overwritten. The last 24 rows have no source and are
        // cleared and written anew.
        for (int y = panel_.y; y < panel_.y + panel_.height - kLine; ++y)
            std::memcpy(picture_->data[0] + y * picture_->linesize[0] + panel_.x,
                        picture_->data[0] + (y + kLine) * picture_->linesize[0] + panel_.x, size_t(panel_.width));
        fill({panel_.x, panel_.y + panel_.height - kLine, panel_.width, kLine}, 0);
        text({panel_.x, panel_.y + panel_.height - kLine, panel_.width, 16}, frame);
        // The whole panel counts as changed, since each of its lines moved.
        return panel_;
    }

    AVFrame* picture_;
    FrameRect panel_{1152, 108, 672, 864};
};

struct Result {
    double cpuMsPerFrame = 0;
    double kbps = 0;
    double psnr = 0;
    int decoderErrors = 0;
};

class Collector : public streamer::EncodedPacketSink {
public:
    // Copies the bytes, because the packet remains the encoder's. rate() compares unit i with
    // picture i, so there must be one packet per picture, in order.
    void send(AVPacket* packet, AVRational) override { units.emplace_back(packet->data, packet->data + packet->size); }
    std::vector<std::vector<uint8_t>> units;
};

// Expects luma packed at kWidth per row, as lumaOf() makes it, while the frame is stepped by its
// own linesize.
double lumaPsnr(const AVFrame* a, const std::vector<uint8_t>& luma) {
    double squares = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            int d = a->data[0][y * a->linesize[0] + x] - luma[size_t(y) * kWidth + x];
            squares += d * d;
        }
    double mse = squares / (double(a->width) * a->height);
    // Identical pictures would divide by zero, so they get 99 dB. A mean squared error of 1 gives
    // about 48.13 dB.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

std::vector<uint8_t> lumaOf(const AVFrame* picture) {
    std::vector<uint8_t> luma(size_t(kWidth) * kHeight);
    // Copies row by row to leave out the padding that linesize may add.
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&luma[size_t(y) * kWidth], picture->data[0] + y * picture->linesize[0], kWidth);
    return luma;
}

// Decodes the units, each a picture, rating every tenth against the scene.
void rate(const std::vector<std::vector<uint8_t>>& units, const std::vector<std::vector<uint8_t>>& lumas,
          Result& result) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    // Makes the decoder report damage as a failure instead of concealing it and carrying on, so
    // that it shows up in decoderErrors.
    decoder->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
    // The loop takes one picture right after each packet; a decoder that held pictures back would
    // break the pairing of unit i with lumas[i].
    decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double sum = 0;
    int rated = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        bytes += units[i].size();
        // av_new_packet adds the zeroed padding that FFmpeg's decoders may read past the end of
        // the data; the collected vectors have none.
        av_new_packet(packet, int(units[i].size()));
        std::memcpy(packet->data, units[i].data(), units[i].size());
        bool decoded = avcodec_send_packet(decoder, packet) >= 0 && avcodec_receive_frame(decoder, frame) >= 0;
        av_packet_unref(packet);
        if (!decoded || frame->decode_error_flags) {
            // A failed unit still counts towards the bit rate but is left out of the PSNR.
            ++result.decoderErrors;
            continue;
        }
        // Rates pictures 5, 15, up to 295, thirty of the 300.
        if (i % 10 == 5) {
            sum += lumaPsnr(frame, lumas[i]);
            ++rated;
        }
    }
    result.psnr = rated ? sum / rated : 0;
    // 300 pictures at 30 a second last 10 s, so 1,250,000 bytes give 1000 kbit/s.
    result.kbps = double(bytes) * 8 / 1000 / (double(kFrames) / kFramerate);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
}

// Appends each source picture's luma to lumas, which runOpenH264() later needs for its own rating.
Result runX264(std::vector<std::vector<uint8_t>>& lumas) {
    streamer::VideoFormat format;
    format.width = kWidth;
    format.height = kHeight;
    format.framerate = kFramerate;
    format.preset = 0;
    format.crf = 23;
    format.maxKbps = kMaxKbps;
    streamer::VideoEncoder encoder;
    encoder.open(format);
    OfficeScene scene;
    Collector sink;
    double cpu = 0;
    for (int i = 0; i < kFrames; ++i) {
        // The first picture has no predecessor, so all of it is declared changed. next() starts at
        // 1 here and in runOpenH264(), which keeps the two scenes in step.
        std::vector<FrameRect> changed = i == 0 ? std::vector<FrameRect>{{0, 0, kWidth, kHeight}} : scene.next(i);
        double before = cpuMilliseconds();
        encoder.encode(scene.picture(), changed, int64_t(i) * 3000, false, sink);
        cpu += cpuMilliseconds() - before;
        // The scene redraws a single frame in place, so its luma must be copied before the next
        // step.
        lumas.push_back(lumaOf(scene.picture()));
    }
    Result result;
    result.cpuMsPerFrame = cpu / kFrames;
    rate(sink.units, lumas, result);
    return result;
}

Result runOpenH264(const std::vector<std::vector<uint8_t>>& lumas) {
    ISVCEncoder* encoder = nullptr;
    WelsCreateSVCEncoder(&encoder);
    SEncParamExt param;
    // Fills in the whole structure first; the lines below replace just what the comparison fixes.
    encoder->GetDefaultParams(&param);
    param.iUsageType = SCREEN_CONTENT_REAL_TIME;
    param.iPicWidth = kWidth;
    param.iPicHeight = kHeight;
    param.fMaxFrameRate = kFramerate;
    param.iRCMode = RC_QUALITY_MODE;
    param.iTargetBitrate = kMaxKbps * 1000;
    param.iMaxBitrate = kMaxKbps * 1000;
    // A dropped picture would leave no unit for its index and shift the rating of those after it.
    param.bEnableFrameSkip = false;
    param.iMultipleThreadIdc = 1;
    // 30 * 10 equals the 300 pictures of the run, so the period calls for no further intra picture
    // after the first.
    param.uiIntraPeriod = kFramerate * 10;
    param.iSpatialLayerNum = 1;
    param.iTemporalLayerNum = 1;
    param.sSpatialLayers[0].iVideoWidth = kWidth;
    param.sSpatialLayers[0].iVideoHeight = kHeight;
    param.sSpatialLayers[0].fFrameRate = kFramerate;
    param.sSpatialLayers[0].iSpatialBitrate = kMaxKbps * 1000;
    param.sSpatialLayers[0].iMaxSpatialBitrate = kMaxKbps * 1000;
    param.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    encoder->InitializeExt(&param);
    OfficeScene scene;
    std::vector<std::vector<uint8_t>> units;
    double cpu = 0;
    for (int i = 0; i < kFrames; ++i) {
        // The changed areas are dropped: OpenH264 is handed the picture alone and has to find what
        // stayed the same itself.
        if (i > 0)
            scene.next(i);
        AVFrame* picture = scene.picture();
        SSourcePicture source{};
        source.iColorFormat = videoFormatI420;
        source.iPicWidth = kWidth;
        source.iPicHeight = kHeight;
        for (int plane = 0; plane < 3; ++plane) {
            source.iStride[plane] = picture->linesize[plane];
            source.pData[plane] = picture->data[plane];
        }
        source.uiTimeStamp = int64_t(i) * 1000 / kFramerate;
        SFrameBSInfo info{};
        // The clock covers EncodeFrame alone; drawing the scene and gathering the output stay
        // outside it.
        double before = cpuMilliseconds();
        encoder->EncodeFrame(&source, &info);
        cpu += cpuMilliseconds() - before;
        std::vector<uint8_t> unit;
        for (int layer = 0; layer < info.iLayerNum; ++layer) {
            const SLayerBSInfo& bits = info.sLayerInfo[layer];
            int size = 0;
            // The NAL units of a layer lie back to back in pBsBuf, so the sum of their lengths is
            // the layer's size. All layers are joined into one unit, which rate() decodes as one
            // picture.
            for (int nal = 0; nal < bits.iNalCount; ++nal)
                size += bits.pNalLengthInByte[nal];
            unit.insert(unit.end(), bits.pBsBuf, bits.pBsBuf + size);
        }
        units.push_back(unit);
    }
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
    Result result;
    result.cpuMsPerFrame = cpu / kFrames;
    rate(units, lumas, result);
    return result;
}

void row(const char* figure, double ours, double peer, int digits, const char* target) {
    // With a peer value of 0 the ratio prints as 0.00 instead of dividing by zero, as when
    // OpenH264's stream has no decoder errors.
    std::printf("%s | %.*f | %.*f | %.2f | %s\n", figure, digits, ours, digits, peer, peer ? ours / peer : 0, target);
}

}  // namespace

int main() {
    av_log_set_level(AV_LOG_FATAL);
    std::vector<std::vector<uint8_t>> lumas;
    // Has to run first, since it fills the lumas that the second run is rated against.
    Result x264 = runX264(lumas);
    Result openh264 = runOpenH264(lumas);
    std::printf("figure | ours | peer | ratio | target\n--- | --- | --- | --- | ---\n");
    std::printf(
        "encoders, office 1920x1080@30, one thread: ours x264 path, peer OpenH264 screen mode | - | - | - | -\n");
    row("  CPU ms per frame", x264.cpuMsPerFrame, openh264.cpuMsPerFrame, 2, "the lower at equal PSNR stays");
    row("  kbit/s", x264.kbps, openh264.kbps, 0, "");
    row("  PSNR-Y dB", x264.psnr, openh264.psnr, 2, "");
    row("  decoder errors", x264.decoderErrors, openh264.decoderErrors, 0, "0");
    return 0;
}
