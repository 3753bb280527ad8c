// The encoder's stream as a strict decoder sees it: FFmpeg's H.264 decoder,
// set to fail on any error and watched for any complaint, decodes every access
// unit of scripted content (changes here and there, unchanged stretches that
// go out as skip frames, pictures that come back so that several reference
// frames are used, key-frame requests, a new size, a receiver that joins late)
// to the pictures the encoder was given.
#include "EncodedPacketSink.h"
#include "VaapiEncoder.h"
#include "VideoEncoder.h"
#include "VideoFormat.h"
#include "WorkerThreads.h"
#include "h264/H264BitReader.h"
#include "h264/H264BitWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using streamer::FrameRect;
using streamer::VideoEncoder;
using streamer::VideoFormat;

namespace {

std::atomic<int> decoderComplaints{0};
std::string lastComplaint;

void countComplaints(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING)
        return;
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    lastComplaint = text;
    ++decoderComplaints;
}

// Decodes access units one by one with every error check on.
class StrictDecoder {
public:
    StrictDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context_ = avcodec_alloc_context3(codec);
        context_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context_->thread_count = 1;
        avcodec_open2(context_, codec, nullptr);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~StrictDecoder() {
        avcodec_free_context(&context_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
    }
    // The decoded picture, or null with the failure in error.
    const AVFrame* decode(const std::vector<uint8_t>& unit, std::string& error) {
        av_new_packet(packet_, int(unit.size()));
        std::copy(unit.begin(), unit.end(), packet_->data);
        int sent = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        if (sent < 0 || avcodec_receive_frame(context_, frame_) < 0) {
            error = "no picture decoded";
            return nullptr;
        }
        if (frame_->decode_error_flags || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
            error = "picture marked corrupt";
            return nullptr;
        }
        return frame_;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

class UnitCollector : public streamer::EncodedPacketSink {
public:
    void send(AVPacket* packet, AVRational) override { units.emplace_back(packet->data, packet->data + packet->size); }
    std::vector<std::vector<uint8_t>> units;
};

struct Picture {
    AVFrame* frame = av_frame_alloc();
    Picture(int width, int height) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        fill({0, 0, width, height}, 0);
    }
    ~Picture() { av_frame_free(&frame); }
    // Text-like stripes with a seed of their own, so that areas differ.
    void fill(const FrameRect& area, int seed) {
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x)
                frame->data[0][y * frame->linesize[0] + x] =
                    uint8_t(((x / 3 + y / 5 + seed) % 7 < 2) ? 40 + seed % 50 : 200 - (x + y + seed) % 30);
        for (int plane = 1; plane < 3; ++plane)
            for (int y = area.y / 2; y < (area.y + area.height) / 2; ++y)
                for (int x = area.x / 2; x < (area.x + area.width) / 2; ++x)
                    frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(128 + (seed * plane + x) % 20);
    }
};

double lumaPsnr(const AVFrame* a, const AVFrame* b) {
    double squares = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            int d = a->data[0][y * a->linesize[0] + x] - b->data[0][y * b->linesize[0] + x];
            squares += d * d;
        }
    double mse = squares / (double(a->width) * a->height);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// One step of a script: what changes, and whether a key frame is asked for.
struct Step {
    std::vector<FrameRect> changed;
    int seed = 0;
    bool keyFrame = false;
};

std::vector<Step> officeScript(int width, int height) {
    std::vector<Step> steps;
    for (int round = 0; round < 12; ++round) {
        steps.push_back({{{16 * (round % 8) + 4, 20 + round % 3 * 30, 9, 14}}, round});  // a typed character
        for (int still = 0; still < 4; ++still)
            steps.push_back({});
        // A panel that comes and goes: later frames predict from older ones.
        steps.push_back({{{width / 2, 0, width / 2, height / 2}}, round % 2 ? 50 : 90});
        steps.push_back({});
        if (round % 5 == 4)
            steps.push_back({{}, 0, true});
    }
    return steps;
}

// Runs a script through the encoder; every unit is decoded without error to a
// picture close to the encoder's input, and the picture after a skip frame
// is the one before it.
void expectConformingStream(const VideoFormat& format, const std::vector<Step>& steps, int* skipFrames = nullptr) {
    decoderComplaints = 0;
    av_log_set_callback(countComplaints);
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.open(format));
    UnitCollector sink;
    StrictDecoder decoder;
    Picture picture(format.width, format.height);
    int skipped = 0;
    double previousPsnr = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        std::vector<FrameRect> changed =
            i == 0 ? std::vector<FrameRect>{{0, 0, format.width, format.height}} : steps[i].changed;
        for (const FrameRect& area : changed)
            picture.fill(area, steps[i].seed);
        sink.units.clear();
        int64_t skipsBefore = encoder.skipFrames();
        ASSERT_TRUE(encoder.encode(picture.frame, changed, int64_t(i) * 3000, steps[i].keyFrame, sink));
        ASSERT_EQ(sink.units.size(), 1u);
        bool skip = encoder.skipFrames() > skipsBefore;
        skipped += skip;
        std::string error;
        const AVFrame* decoded = decoder.decode(sink.units[0], error);
        ASSERT_NE(decoded, nullptr) << error;
        ASSERT_EQ(decoderComplaints, 0) << lastComplaint;
        double psnr = lumaPsnr(decoded, picture.frame);
        EXPECT_GT(psnr, 30) << "the decoder's picture is not the encoder's";
        if (skip) {
            EXPECT_DOUBLE_EQ(psnr, previousPsnr);
            EXPECT_LT(sink.units[0].size(), 64u);
        }
        previousPsnr = psnr;
    }
    av_log_set_callback(av_log_default_callback);
    if (skipFrames)
        *skipFrames = skipped;
}

VideoFormat formatOf(int width, int height, int preset) {
    VideoFormat format;
    format.width = width;
    format.height = height;
    format.framerate = 30;
    format.preset = preset;
    format.crf = 23;
    format.maxKbps = 4000;
    return format;
}

// ultrafast (CAVLC, one reference), veryfast (CABAC), faster (two
// references) and medium (three).
class H264Stream : public ::testing::TestWithParam<int> {};

TEST_P(H264Stream, DecodesWithoutErrorThroughSkipFramesAndKeyFrames) {
    int skipFrames = 0;
    expectConformingStream(formatOf(320, 176, GetParam()), officeScript(320, 176), &skipFrames);
    // The unchanged stretches, once their last change has been refined.
    EXPECT_GE(skipFrames, 12);
}

INSTANTIATE_TEST_SUITE_P(Presets, H264Stream, ::testing::Values(0, 2, 3, 5),
                         [](const auto& info) { return std::string("preset") + std::to_string(info.param); });

TEST(H264Stream, APictureThatComesBackAfterSkipFramesIsPredictedFromItsOwnReference) {
    // slow: five reference frames. The first picture is still among them when
    // it comes back, after the second and the skip frames; the skip frames
    // must not have pushed it out of the decoder's list.
    const int width = 320, height = 176;
    std::vector<Step> steps;
    for (int round = 0; round < 3; ++round) {
        steps.push_back({{{0, 0, width, height}}, 1});
        steps.push_back({{{0, 0, width, height}}, 2});
        for (int still = 0; still < 6; ++still)
            steps.push_back({});
    }
    expectConformingStream(formatOf(width, height, 6), steps);
}

// A changed area is coded again, finer, in the frames after it settled, then
// left alone: the picture of the area gets closer to the screen.
TEST(H264Stream, ASettledChangeIsRefinedThenSkipped) {
    const int width = 320, height = 176;
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.open(formatOf(width, height, 0)));
    UnitCollector sink;
    StrictDecoder decoder;
    Picture picture(width, height);
    std::string error;
    auto areaPsnr = [&](const AVFrame* decoded) {
        double squares = 0;
        for (int y = 32; y < 96; ++y)
            for (int x = 64; x < 192; ++x) {
                int d = decoded->data[0][y * decoded->linesize[0] + x] -
                        picture.frame->data[0][y * picture.frame->linesize[0] + x];
                squares += d * d;
            }
        return squares > 0 ? 10 * std::log10(255.0 * 255.0 * 64 * 128 / squares) : 99;
    };
    std::vector<double> psnr;
    for (int i = 0; i < 2 + streamer::MacroblockHints::kRefineFrames + 2; ++i) {
        std::vector<FrameRect> changed;
        if (i == 0)
            changed = {{0, 0, width, height}};
        if (i == 1) {
            changed = {{64, 32, 128, 64}};
            picture.fill(changed[0], 77);
        }
        int64_t skipsBefore = encoder.skipFrames();
        ASSERT_TRUE(encoder.encode(picture.frame, changed, i * 3000, false, sink));
        const AVFrame* decoded = decoder.decode(sink.units.back(), error);
        ASSERT_NE(decoded, nullptr) << error;
        psnr.push_back(areaPsnr(decoded));
        bool refining = i > 1 && i <= 1 + streamer::MacroblockHints::kRefineFrames;
        EXPECT_EQ(encoder.skipFrames() > skipsBefore, i > 1 && !refining) << "frame " << i;
    }
    // About 11 dB finer here; refining at the change's own quantiser gives 4.
    EXPECT_GT(psnr[1 + streamer::MacroblockHints::kRefineFrames], psnr[1] + 8) << "the refinement did not refine";
}

TEST(H264Stream, FrameNumbersWrapAcrossManySkipFrames) {
    // Ten seconds between key frames at 2 frames a second: frame_num has few
    // bits and wraps many times over this script.
    VideoFormat format = formatOf(160, 96, 2);
    format.framerate = 2;
    std::vector<Step> steps;
    for (int round = 0; round < 60; ++round) {
        steps.push_back({{{(round % 9) * 16, 16, 16, 16}}, round});
        for (int still = 0; still < 8; ++still)
            steps.push_back({});
    }
    expectConformingStream(format, steps);
}

TEST(H264Stream, ANewSizeAndALateReceiverDecodeFromTheirKeyFrame) {
    decoderComplaints = 0;
    av_log_set_callback(countComplaints);
    StrictDecoder decoder;
    UnitCollector sink;
    for (auto [width, height] : {std::pair{320, 180}, std::pair{480, 272}}) {
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.open(formatOf(width, height, 2)));
        Picture picture(width, height);
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(encoder.encode(picture.frame, {{0, 0, i < 2 ? width : 16, 16}}, i * 3000, false, sink));
    }
    std::string error;
    for (const auto& unit : sink.units)
        ASSERT_NE(decoder.decode(unit, error), nullptr) << error;

    // Joins in the middle of the second size: nothing until the key frame,
    // then clean pictures.
    StrictDecoder late;
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.open(formatOf(320, 180, 2)));
    Picture picture(320, 180);
    sink.units.clear();
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(encoder.encode(picture.frame, {}, i * 3000, i == 6, sink));
    for (size_t i = 6; i < sink.units.size(); ++i)
        ASSERT_NE(late.decode(sink.units[i], error), nullptr) << error;
    EXPECT_EQ(decoderComplaints, 0) << lastComplaint;
    av_log_set_callback(av_log_default_callback);
}

TEST(H264Stream, ThreadsFollowTheContentWithAKeyFrameAtEachSwitchAndNotTooOften) {
    if (streamer::workerThreads() < 2)
        GTEST_SKIP() << "one core: the encoder always runs one thread";
    const int width = 320, height = 176, framerate = 10;
    decoderComplaints = 0;
    av_log_set_callback(countComplaints);
    VideoFormat format = formatOf(width, height, 0);
    format.framerate = framerate;
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.open(format));
    EXPECT_EQ(encoder.threads(), 1);
    StrictDecoder decoder;
    UnitCollector sink;
    Picture picture(width, height);
    std::vector<int> switchedAt;
    auto run = [&](int frames, bool motion) {
        for (int i = 0; i < frames; ++i) {
            int frame = int(sink.units.size()), threads = encoder.threads();
            std::vector<FrameRect> changed{{0, 0, motion ? width : 16, motion ? height : 16}};
            picture.fill(changed[0], frame);
            ASSERT_TRUE(encoder.encode(picture.frame, changed, frame * 9000, false, sink));
            if (encoder.threads() != threads) {
                switchedAt.push_back(frame);
                // The switch's frame is a key frame with its parameter sets.
                EXPECT_EQ(sink.units.back()[4] & 0x1F, 7);
            }
            std::string error;
            ASSERT_NE(decoder.decode(sink.units.back(), error), nullptr) << error;
        }
    };
    run(5 * framerate, true);
    EXPECT_GT(encoder.threads(), 1);
    run(5 * framerate, false);
    EXPECT_EQ(encoder.threads(), 1);
    ASSERT_EQ(switchedAt.size(), 2u);
    EXPECT_GE(switchedAt[0], streamer::EncoderThreads::kFirstAfterSeconds * framerate - 1);
    EXPECT_GE(switchedAt[1] - switchedAt[0], streamer::EncoderThreads::kMinSecondsBetween * framerate);
    EXPECT_EQ(decoderComplaints, 0) << lastComplaint;
    av_log_set_callback(av_log_default_callback);
}

// A hardware encoder that works for a few frames, then fails.
class FailingHardware : public streamer::HardwareEncoder {
public:
    static int framesBeforeFailing;
    const char* describe() const override { return "test hardware"; }
    bool encode(const AVFrame*, int64_t, bool, streamer::EncodedPacketSink&) override {
        return framesBeforeFailing-- > 0;
    }
};
int FailingHardware::framesBeforeFailing = 0;

struct HardwareCase {
    const char* what;
    VideoEncoder::HardwareOpener opener;
    int framesBeforeFailing;
    const char* encodingFirst;
};

class HardwareChoice : public ::testing::TestWithParam<HardwareCase> {
protected:
    void TearDown() override { VideoEncoder::setHardwareOpener(&streamer::VaapiEncoder::open); }
};

// Whichever encoder starts, every frame goes out; when the hardware fails,
// x264 takes over at once, starting with a key frame that carries its
// parameter sets, and the stream decodes from there.
TEST_P(HardwareChoice, SoftwareTakesOverWithAKeyFrame) {
    const HardwareCase& c = GetParam();
    VideoEncoder::setHardwareOpener(c.opener);
    FailingHardware::framesBeforeFailing = c.framesBeforeFailing;
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.open(formatOf(160, 96, 0)));
    EXPECT_EQ(encoder.describe(), c.encodingFirst);
    UnitCollector sink;
    Picture picture(160, 96);
    for (int i = 0; i < 6; ++i) {
        size_t before = sink.units.size();
        ASSERT_TRUE(encoder.encode(picture.frame, {{0, 0, 16, 16}}, i * 3000, false, sink)) << "frame " << i;
        if (i == c.framesBeforeFailing && c.framesBeforeFailing < 6) {
            ASSERT_EQ(sink.units.size(), before + 1);
            EXPECT_EQ(sink.units.back()[4] & 0x1F, 7) << "x264's first frame starts with its parameter sets";
        }
    }
    EXPECT_EQ(encoder.describe(), "x264");
    StrictDecoder decoder;
    std::string error;
    for (const auto& unit : sink.units)
        ASSERT_NE(decoder.decode(unit, error), nullptr) << error;
}

std::unique_ptr<streamer::HardwareEncoder> failingHardware(const VideoFormat&, std::string&) {
    return std::make_unique<FailingHardware>();
}
std::unique_ptr<streamer::HardwareEncoder> noHardware(const VideoFormat&, std::string& why) {
    why = "none here";
    return nullptr;
}

INSTANTIATE_TEST_SUITE_P(Encoders, HardwareChoice,
                         ::testing::Values(HardwareCase{"NoHardware", noHardware, 0, "x264"},
                                           HardwareCase{"HardwareFailingAtOnce", failingHardware, 0, "test hardware"},
                                           HardwareCase{"HardwareFailingLater", failingHardware, 3, "test hardware"}),
                         [](const auto& info) { return std::string(info.param.what); });

// This machine's own choice: VAAPI where a render node works, else x264.
TEST(HardwareChoice, WithoutARenderNodeVaapiDeclinesWithItsReason) {
    if (access("/dev/dri/renderD128", R_OK | W_OK) == 0)
        GTEST_SKIP() << "this machine has a render node";
    std::string why;
    EXPECT_EQ(streamer::VaapiEncoder::open(formatOf(320, 176, 0), why), nullptr);
    EXPECT_NE(why.find("render node"), std::string::npos) << why;
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.open(formatOf(320, 176, 0)));
    EXPECT_EQ(encoder.describe(), "x264");
}

TEST(H264Bits, GolombCodesAndEmulationPreventionGoBothWays) {
    streamer::H264BitWriter writer;
    const uint32_t values[] = {0, 1, 2, 3, 7, 8, 255, 65535, 1u << 20};
    for (uint32_t value : values)
        writer.unsignedGolomb(value);
    for (int32_t value : {0, 1, -1, 5, -5, 1000, -1000})
        writer.signedGolomb(value);
    writer.bits(0, 24);  // zeros that need escaping
    writer.bits(1, 8);
    writer.trailingBits();

    std::vector<uint8_t> nal;
    streamer::H264BitWriter::appendNal(0x41, writer.bytes(), nal);
    for (size_t i = 4; i + 2 < nal.size(); ++i)
        ASSERT_FALSE(nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] <= 2) << "start code inside the payload at " << i;
    std::vector<uint8_t> rbsp = streamer::H264BitReader::unescape(nal.data() + 5, nal.size() - 5);
    ASSERT_EQ(rbsp, writer.bytes());
    streamer::H264BitReader reader(rbsp);
    for (uint32_t value : values)
        EXPECT_EQ(reader.unsignedGolomb(), value);
    for (int32_t value : {0, 1, -1, 5, -5, 1000, -1000})
        EXPECT_EQ(reader.signedGolomb(), value);
    EXPECT_EQ(reader.bits(24), 0u);
    EXPECT_EQ(reader.bits(8), 1u);
    EXPECT_FALSE(reader.overrun());
}

}  // namespace
