// The screen decoder's choice between VAAPI and software: where no render
// node works it decodes in software and says why, in one trace line; where
// one works (a machine with a GPU) the pictures still come out in system
// memory.
#include "VideoDecoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {

// Both dimensions are even, so the chroma planes are exactly half as large, 160 by 90.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFrames = 10;

struct PacketDeleter {
    // av_packet_free wants the address of a pointer and sets it to null; here that is the
    // deleter's own copy.
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// A short H.264 stream from libx264 as the media library sends it: a key
// frame, then predicted frames, each on its own.
std::vector<Packet> encodeStream() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 30};
    // At 250 the interval is far longer than the ten frames, so no second key frame falls due
    // within the stream.
    context->gop_size = 250;
    // Without this tuning x264 holds frames back for lookahead and reordering, and packets would
    // no longer follow their frames one by one. Private options have to be set before the codec is
    // opened.
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    std::vector<Packet> packets;
    // An empty list makes the size check in expectDecodedInSystemMemory fail, which is how the
    // error reaches the test.
    if (avcodec_open2(context, codec, nullptr) < 0)
        return packets;
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    // Runs once more than there are frames: rounds 0 to 9 send pictures, and round 10 sends null,
    // which tells the encoder to hand out what it still holds.
    for (int i = 0; i <= kFrames; ++i) {
        AVFrame* input = nullptr;
        if (i < kFrames) {
            // The encoder may keep a reference to the previous picture's buffer, so drawing into
            // it directly could change a frame already sent.
            av_frame_make_writable(frame);
            // Draws a vertical gradient that moves by 8 per frame, so the predicted frames have
            // something to encode. The highest value is 179 + 9 * 8 = 251, which still fits a
            // byte. Rows start at multiples of linesize, since padding can make a row longer than
            // the picture is wide.
            for (int plane = 0; plane < 3; ++plane)
                for (int row = 0; row < (plane ? kHeight / 2 : kHeight); ++row)
                    std::fill_n(frame->data[plane] + row * frame->linesize[plane], plane ? kWidth / 2 : kWidth,
                                uint8_t(row + i * 8));
            frame->pts = i;
            input = frame;
        }
        avcodec_send_frame(context, input);
        // The same packet is reused for each call and its old content released, so the list keeps
        // clones that hold their own reference to the data.
        while (avcodec_receive_packet(context, packet) == 0)
            packets.emplace_back(av_packet_clone(packet));
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return packets;
}

// Gives no extradata, so the decoder has to take the H.264 parameter sets from the stream, where
// libx264 puts them unless global headers are requested. The caller frees the result.
AVCodecParameters* h264Parameters() {
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_H264;
    return parameters;
}

// Decodes the stream and checks each picture is whole and in system memory.
void expectDecodedInSystemMemory(VideoDecoder& decoder) {
    const auto packets = encodeStream();
    // ASSERT leaves only this helper, so the calling test goes on and still frees its parameters.
    ASSERT_EQ(packets.size(), std::size_t(kFrames));
    int pictures = 0;
    for (const auto& packet : packets) {
        // The callback counts pictures while decode runs. The sum is checked after the loop, so
        // ten packets must give ten pictures in total.
        const auto outcome = decoder.decode(*packet, [&](const AVFrame& frame) {
            EXPECT_EQ(frame.format, AV_PIX_FMT_YUV420P);
            EXPECT_EQ(frame.width, kWidth);
            EXPECT_EQ(frame.height, kHeight);
            EXPECT_NE(frame.data[0], nullptr);
            ++pictures;
        });
        EXPECT_EQ(outcome, VideoDecoder::Outcome::Decoded);
    }
    EXPECT_EQ(pictures, kFrames);
    EXPECT_FALSE(decoder.takeChoiceChange());
}

struct SoftwareCase {
    const char* name;
    // Makes the render-node directory in scratch; returns it.
    QString (*renderNodes)(const QString& scratch);
    // What the choice says, after "software (".
    QString (*why)(const QString& renderNodes);
};

// GoogleTest finds this function by its name and prints the case with it; otherwise it would dump
// the raw bytes of the pointers.
void PrintTo(const SoftwareCase& softwareCase, std::ostream* out) { *out << softwareCase.name; }

class SoftwareFallback : public ::testing::TestWithParam<SoftwareCase> {};

TEST_P(SoftwareFallback, DecodesInSoftwareAndSaysWhy) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString renderNodes = GetParam().renderNodes(scratch.path());
    AVCodecParameters* parameters = h264Parameters();
    VideoDecoder decoder;
    QString error;
    ASSERT_TRUE(decoder.open(*parameters, renderNodes, &error)) << error.toStdString();
    const QString why = GetParam().why(renderNodes);
    // Only the start and the closing bracket are checked, because the text in between can end with
    // an error message that depends on the machine.
    EXPECT_TRUE(decoder.choice().startsWith(QStringLiteral("software (") + why)) << decoder.choice().toStdString();
    EXPECT_TRUE(decoder.choice().endsWith(')')) << decoder.choice().toStdString();
    expectDecodedInSystemMemory(decoder);
    avcodec_parameters_free(&parameters);
}

// NoRenderNode points at an existing empty directory and MissingDirectory at one that is never
// created, and both must give the same reason. The lambdas capture nothing, which is what lets
// them convert to the plain function pointers of the struct.
INSTANTIATE_TEST_SUITE_P(
    VideoDecoder, SoftwareFallback,
    ::testing::Values(SoftwareCase{"Off", [](const QString&) { return QString(); },
                                   [](const QString&) { return QStringLiteral("hardware decoding is off"); }},
                      SoftwareCase{"NoRenderNode", [](const QString& scratch) { return scratch; },
                                   [](const QString& nodes) { return QStringLiteral("no render node in ") + nodes; }},
                      SoftwareCase{"MissingDirectory", [](const QString& scratch) { return scratch + "/dri"; },
                                   [](const QString& nodes) { return QStringLiteral("no render node in ") + nodes; }},
                      // A render node libva cannot use: a plain file where the device
                      // would be.
                      SoftwareCase{
                          "UnusableRenderNode",
                          [](const QString& scratch) {
                              // Opening for writing creates the empty file, and the destructor
                              // closes it when the lambda returns, before the decoder looks at the
                              // directory.
                              QFile node(scratch + "/renderD128");
                              node.open(QIODevice::WriteOnly);
                              return scratch;
                          },
                          [](const QString& nodes) { return QStringLiteral("VAAPI on %1/renderD128: ").arg(nodes); }}),
    [](const ::testing::TestParamInfo<SoftwareCase>& info) { return info.param.name; });

// Only where the machine has a render node; without one this skips.
TEST(VideoDecoder, TheMachinesRenderNodeDecodesIntoSystemMemory) {
    const QString renderNodes = QStringLiteral("/dev/dri");
    // Render nodes are device files, which QDir lists only when the System filter is set.
    if (QDir(renderNodes).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "no render node on this machine";
    AVCodecParameters* parameters = h264Parameters();
    VideoDecoder decoder;
    QString error;
    ASSERT_TRUE(decoder.open(*parameters, renderNodes, &error)) << error.toStdString();
    // The choice is printed and not checked, because a node can exist where VAAPI still fails and
    // software takes over. The picture checks hold in both cases.
    std::printf("decoder: %s\n", qPrintable(decoder.choice()));
    expectDecodedInSystemMemory(decoder);
    avcodec_parameters_free(&parameters);
}

}  // namespace
