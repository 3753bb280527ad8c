/*
 * Encodes I420 pictures to H.264 on the GPU: each is repacked as NV12 in memory, uploaded to a
 * surface from a pool and passed to the codec along with the caller's sink. Opening sets up the
 * device, the surface pool and the codec in that order, since each is built on the one before. It
 * then sends a grey frame down the same path as real pictures, so a driver that opens but cannot
 * encode is refused at once.
 */
#include "VaapiEncoder.h"

#include "EncodedPacketSink.h"
#include "StreamerTrace.h"
#include "VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

#include <libyuv/convert_from.h>

#include <unistd.h>

namespace streamer {
namespace {

constexpr char kRenderNode[] = "/dev/dri/renderD128";
constexpr int kSurfaces = 4;

// Takes the test frame's packets and drops them.
class DiscardingSink : public EncodedPacketSink {
public:
    void send(AVPacket*, AVRational) override {}
};

}  // namespace

std::unique_ptr<HardwareEncoder> VaapiEncoder::open(const VideoFormat& format, std::string& why) {
    if (access(kRenderNode, R_OK | W_OK) != 0) {
        why = std::string("no usable render node ") + kRenderNode;
        return nullptr;
    }
    std::unique_ptr<VaapiEncoder> encoder(new VaapiEncoder);
    // A failed start leaves some members null; the encoder is destroyed on return, and the
    // destructor's free functions accept null.
    if (!encoder->start(format, kRenderNode, why))
        return nullptr;
    if (!encoder->encodeTestFrame()) {
        why = "the test frame did not encode";
        return nullptr;
    }
    return encoder;
}

VaapiEncoder::~VaapiEncoder() {
    avcodec_free_context(&context_);
    av_frame_free(&upload_);
    av_packet_free(&packet_);
    // The codec context and the surface pool count their own references, so these calls give up
    // only the ones held here.
    av_buffer_unref(&surfaces_);
    av_buffer_unref(&device_);
}

bool VaapiEncoder::start(const VideoFormat& format, const char* node, std::string& why) {
    const AVCodec* codec = avcodec_find_encoder_by_name("h264_vaapi");
    if (!codec || av_hwdevice_ctx_create(&device_, AV_HWDEVICE_TYPE_VAAPI, node, nullptr, 0) < 0) {
        why = codec ? std::string("no VAAPI device on ") + node : "libavcodec has no h264_vaapi";
        return false;
    }
    surfaces_ = av_hwframe_ctx_alloc(device_);
    if (!surfaces_) {
        why = "no surfaces";
        return false;
    }
    auto* frames = reinterpret_cast<AVHWFramesContext*>(surfaces_->data);
    // These fields must be filled before av_hwframe_ctx_init: format is what the GPU handles,
    // sw_format the layout of the pixels uploaded to it.
    frames->format = AV_PIX_FMT_VAAPI;
    frames->sw_format = AV_PIX_FMT_NV12;
    frames->width = format.width;
    frames->height = format.height;
    frames->initial_pool_size = kSurfaces;
    context_ = avcodec_alloc_context3(codec);
    upload_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (av_hwframe_ctx_init(surfaces_) < 0 || !context_ || !upload_ || !packet_) {
        why = "cannot set up VAAPI surfaces";
        return false;
    }
    context_->width = format.width;
    context_->height = format.height;
    context_->pix_fmt = AV_PIX_FMT_VAAPI;
    // The pts given to encode therefore counts ticks of 1/kClockRate second.
    context_->time_base = {1, VideoEncoder::kClockRate};
    context_->framerate = {format.framerate, 1};
    context_->gop_size = format.keyFrameInterval();
    // Without B-frames no picture waits for a later one, and packets leave in display order.
    context_->max_b_frames = 0;
    // From kbit/s to bit/s. The buffer size below equals one second at the cap: maxKbps 4000 gives
    // 4,000,000 bits.
    context_->bit_rate = int64_t(format.maxKbps) * 1000;
    context_->rc_max_rate = context_->bit_rate;
    context_->rc_buffer_size = int(context_->bit_rate);
    // The codec needs the surface pool before avcodec_open2, and gets a reference of its own.
    context_->hw_frames_ctx = av_buffer_ref(surfaces_);
    upload_->format = AV_PIX_FMT_NV12;
    upload_->width = format.width;
    upload_->height = format.height;
    if (!context_->hw_frames_ctx || avcodec_open2(context_, codec, nullptr) < 0 ||
        av_frame_get_buffer(upload_, 0) < 0) {
        why = "h264_vaapi does not open at this size and rate";
        return false;
    }
    description_ = std::string("VAAPI on ") + node;
    return true;
}

bool VaapiEncoder::encodeTestFrame() {
    AVFrame* grey = av_frame_alloc();
    grey->format = AV_PIX_FMT_YUV420P;
    grey->width = context_->width;
    grey->height = context_->height;
    bool encoded = av_frame_get_buffer(grey, 0) >= 0;
    // 128 in all three planes is mid-grey. The chroma planes have half the rows, so at height 1080
    // they fill 540, each over its full linesize with padding.
    for (int plane = 0; encoded && plane < 3; ++plane)
        std::fill_n(grey->data[plane], size_t(grey->linesize[plane]) * (plane ? grey->height / 2 : grey->height),
                    uint8_t(128));
    DiscardingSink discard;
    encoded = encoded && encode(grey, 0, true, discard);
    av_frame_free(&grey);
    // encode has just cleared this flag; left so, the first picture sent could refer to the
    // discarded one.
    nextIsKey_ = true;
    return encoded;
}

bool VaapiEncoder::encode(const AVFrame* picture, int64_t pts, bool keyFrame, EncodedPacketSink& sink) {
    AVFrame* surface = av_frame_alloc();
    // The chain stops at its first failure. upload_ is reused for every picture, so it is made
    // writable first, in case something still refers to its buffer.
    bool ready = surface && av_frame_make_writable(upload_) >= 0 &&
                 libyuv::I420ToNV12(picture->data[0], picture->linesize[0], picture->data[1], picture->linesize[1],
                                    picture->data[2], picture->linesize[2], upload_->data[0], upload_->linesize[0],
                                    upload_->data[1], upload_->linesize[1], picture->width, picture->height) == 0 &&
                 av_hwframe_get_buffer(surfaces_, surface, 0) >= 0 &&
                 av_hwframe_transfer_data(surface, upload_, 0) >= 0;
    bool encoded = false;
    if (ready) {
        surface->pts = pts;
        surface->pict_type = keyFrame || nextIsKey_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        // Cleared only once the upload has worked, so a picture that fails before this leaves the
        // next one to be the key frame.
        nextIsKey_ = false;
        encoded = encodeInto(context_, surface, packet_, sink);
    } else {
        trace(kTraceError, "encoder", "cannot hand a picture to %s", description_.c_str());
    }
    // Drops only this reference; the surface returns to the pool when the encoder has let go of it
    // too.
    av_frame_free(&surface);
    return encoded;
}

}  // namespace streamer
