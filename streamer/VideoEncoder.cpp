#include "VideoEncoder.h"

#include "EncodedPacketSink.h"
#include "StreamerTrace.h"
#include "VaapiEncoder.h"
#include "WorkerThreads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <x264.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace streamer {
namespace {

// Adaptive quantisation so weak that it changes nothing, for presets that
// have it off: x264 takes the refinement's quantiser offsets only with
// adaptive quantisation on, and turns it off at strength 0.
constexpr float kNoAdaptiveStrength = 0.01f;
// Changes and refinements below this share of the picture keep the held
// quantiser.
constexpr double kSmallChangeShare = 0.1;

std::atomic<VideoEncoder::OpenCheck> openCheck{nullptr};
std::atomic<VideoEncoder::HardwareOpener> hardwareOpener{&VaapiEncoder::open};

void traceX264(void*, int level, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    text[std::strcspn(text, "\n")] = '\0';
    trace(level <= X264_LOG_ERROR ? kTraceError : kTraceWarning, "encoder", "x264: %s", text);
}

void setRate(x264_param_t& param, const VideoFormat& format) {
    param.rc.i_rc_method = X264_RC_CRF;
    param.rc.f_rf_constant = float(format.crf);
    param.rc.i_vbv_max_bitrate = format.maxKbps;
    param.rc.i_vbv_buffer_size = format.maxKbps;
}

bool fillParameters(x264_param_t& param, const VideoFormat& format) {
    if (x264_param_default_preset(&param, format.presetName(), "zerolatency") < 0)
        return false;
    param.pf_log = traceX264;
    param.i_log_level = X264_LOG_WARNING;
    param.i_width = format.width;
    param.i_height = format.height;
    param.i_csp = X264_CSP_I420;
    param.i_fps_num = uint32_t(format.framerate);
    param.i_fps_den = 1;
    param.i_timebase_num = 1;
    param.i_timebase_den = VideoEncoder::kClockRate;
    param.i_keyint_max = format.keyFrameInterval();
    param.i_bframe = 0;
    param.b_repeat_headers = 1;
    param.b_annexb = 1;
    setRate(param, format);
    // The hint that a macroblock is unchanged, and the quantiser offsets of
    // its refinement.
    param.analyse.b_mb_info = 1;
    if (param.rc.i_aq_mode == X264_AQ_NONE) {
        param.rc.i_aq_mode = X264_AQ_VARIANCE;
        param.rc.f_aq_strength = kNoAdaptiveStrength;
    }
    // Weighted prediction turns the unchanged-block hint off, and screens
    // do not fade.
    param.analyse.i_weighted_pred = X264_WEIGHTP_NONE;
    return true;
}

}  // namespace

VideoEncoder::VideoEncoder() : packet_(av_packet_alloc()) {}

VideoEncoder::~VideoEncoder() {
    close();
    av_packet_free(&packet_);
}

void VideoEncoder::setOpenCheck(OpenCheck check) { openCheck = check; }

void VideoEncoder::setHardwareOpener(HardwareOpener opener) { hardwareOpener = opener; }

std::string VideoEncoder::describe() const { return hardware_ ? hardware_->describe() : "x264"; }

bool VideoEncoder::open(const VideoFormat& format) {
    close();
    const OpenCheck check = openCheck;
    const HardwareOpener opener = hardwareOpener;
    bool refused = check && !check(format);
    std::string why = hardwareFailed_ ? "it failed before" : "none tried";
    if (!refused && !hardwareFailed_ && opener)
        hardware_ = opener(format, why);
    if (refused || !packet_ || (!hardware_ && !openX264(format, std::min(threads_.current(), workerThreads()), true))) {
        trace(kTraceError, "encoder", "cannot open H.264 encoder %dx%d@%d %s", format.width, format.height,
              format.framerate, format.presetName());
        return false;
    }
    parameters_ = avcodec_parameters_alloc();
    if (!parameters_) {
        close();
        return false;
    }
    parameters_->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters_->codec_id = AV_CODEC_ID_H264;
    parameters_->width = format.width;
    parameters_->height = format.height;
    format_ = format;
    if (hardware_)
        trace(kTraceInfo, "encoder", "H.264 %dx%d@%d max %d kbit/s on %s", format.width, format.height,
              format.framerate, format.maxKbps, hardware_->describe());
    else
        trace(kTraceInfo, "encoder",
              "H.264 %dx%d@%d preset %s crf %d max %d kbit/s, x264 with %d threads%s (no hardware encoder: %s)",
              format.width, format.height, format.framerate, format.presetName(), format.crf, format.maxKbps,
              threads_.current(), skipFrames_.usable() ? "" : ", no skip frames", why.c_str());
    return true;
}

bool VideoEncoder::openX264(const VideoFormat& format, int threads, bool newFormat) {
    x264_param_t param;
    const bool filled = fillParameters(param, format);
    param.i_threads = threads;
    x264_t* encoder = filled ? x264_encoder_open(&param) : nullptr;
    // The encoder keeps copies of its own; the strings the preset and tune
    // allocated in param are freed here, opened or not.
    x264_param_cleanup(&param);
    if (!encoder)
        return false;
    if (encoder_)
        x264_encoder_close(encoder_);
    encoder_ = encoder;
    format_ = format;
    threads_.reset(format.framerate, threads, workerThreads(), newFormat);
    hints_.reset(format.width, format.height);
    startSkipFrames();
    return true;
}

bool VideoEncoder::startSkipFrames() {
    x264_nal_t* nals = nullptr;
    int count = 0;
    std::vector<uint8_t> headers;
    if (x264_encoder_headers(encoder_, &nals, &count) >= 0)
        for (int i = 0; i < count; ++i)
            headers.insert(headers.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    lastQp_ = -1;
    return skipFrames_.start(headers.data(), headers.size());
}

void VideoEncoder::changeRate(const VideoFormat& format) {
    if (hardware_) {
        // The hardware encoder's cap is set when it opens.
        VideoFormat changed = format_;
        changed.crf = format.crf;
        changed.maxKbps = format.maxKbps;
        open(changed);
        return;
    }
    if (!encoder_)
        return;
    x264_param_t param;
    x264_encoder_parameters(encoder_, &param);
    setRate(param, format);
    if (x264_encoder_reconfig(encoder_, &param) < 0) {
        trace(kTraceWarning, "encoder", "x264 keeps its rate: it refused crf %d max %d kbit/s", format.crf,
              format.maxKbps);
        return;
    }
    format_.crf = format.crf;
    format_.maxKbps = format.maxKbps;
    trace(kTraceInfo, "encoder", "rate now crf %d max %d kbit/s", format.crf, format.maxKbps);
}

// A frame that changes or refines little (a typed word, a moved pointer, its
// refinement) keeps the quantiser the rate control last chose: the rate
// control would lower it on a frame with so little in it (by about 2 a
// frame), and x264 skips an unchanged macroblock without analysis only where
// its reference was coded at the current quantiser or coarser. Larger changes
// and refinements stay with the rate control, which keeps them within the
// rate cap.
int VideoEncoder::heldQuantiserPlusOne() const {
    bool small = hints_.changedShare() < kSmallChangeShare && hints_.refiningShare() < kSmallChangeShare;
    return small && lastQp_ >= 0 ? lastQp_ + 1 : X264_QP_AUTO;
}

bool VideoEncoder::encode(const AVFrame* picture, const std::vector<FrameRect>& changed, int64_t pts, bool keyFrame,
                          EncodedPacketSink& sink) {
    if (hardware_) {
        if (hardware_->encode(picture, pts, keyFrame, sink))
            return true;
        if (!fallBackToSoftware())
            return false;
        keyFrame = true;
    }
    if (!encoder_)
        return false;
    hints_.update(changed);
    followContent();
    unit_.clear();
    bool skip = !keyFrame && !hints_.anyChanged() && !hints_.anyRefining() && skipFrames_.usable();
    if (skip)
        skipFrames_.appendSkipFrame(unit_);
    else if (!encodePicture(picture, pts, keyFrame))
        return false;
    ++framesSent_;
    skipFramesSent_ += skip;
    lastWasKey_ = keyFrame;
    send(pts, keyFrame, sink);
    return true;
}

bool VideoEncoder::fallBackToSoftware() {
    trace(kTraceWarning, "encoder", "%s failed: x264 takes over with a key frame", hardware_->describe());
    hardware_.reset();
    hardwareFailed_ = true;
    if (openX264(format_, std::min(threads_.current(), workerThreads()), true))
        return true;
    trace(kTraceError, "encoder", "x264 does not open either");
    return false;
}

// Not right after a key frame: the new encoder starts with one, and two IDR
// pictures in a row must differ in idr_pic_id, which each x264 starts at 0.
void VideoEncoder::followContent() {
    int wanted = threads_.follow(hints_.changedShare());
    if (wanted == threads_.current() || lastWasKey_)
        return;
    int had = threads_.current();
    if (!openX264(format_, wanted, false)) {
        trace(kTraceWarning, "encoder", "x264 stays at %d threads: it would not open with %d", had, wanted);
        threads_.reset(format_.framerate, had, workerThreads(), false);
        return;
    }
    trace(kTraceInfo, "encoder", "x264 with %d threads now, for %s", wanted,
          wanted > had ? "full-screen motion" : "small changes");
}

bool VideoEncoder::encodePicture(const AVFrame* picture, int64_t pts, bool& keyFrame) {
    x264_picture_t in, out;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    for (int plane = 0; plane < 3; ++plane) {
        in.img.plane[plane] = picture->data[plane];
        in.img.i_stride[plane] = picture->linesize[plane];
    }
    in.i_pts = pts;
    in.i_type = keyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;
    in.i_qpplus1 = keyFrame ? X264_QP_AUTO : heldQuantiserPlusOne();
    in.prop.mb_info = hints_.constantFlags();
    in.prop.quant_offsets = hints_.quantiserOffsets();
    x264_nal_t* nals = nullptr;
    int count = 0;
    int size = x264_encoder_encode(encoder_, &nals, &count, &in, &out);
    if (size < 0) {
        trace(kTraceError, "encoder", "x264 encoding failed");
        return false;
    }
    // The rate control raises the frame's quantiser to make up for a finer
    // refinement of much of the picture: such a frame does not show the
    // quantiser to hold.
    bool rateControlled = in.i_qpplus1 == X264_QP_AUTO && hints_.refiningShare() < kSmallChangeShare;
    for (int i = 0; i < count; ++i) {
        int qp = skipFrames_.appendEncoderNal(nals[i].p_payload, size_t(nals[i].i_payload), unit_);
        if (qp >= 0 && rateControlled)
            lastQp_ = qp;
    }
    keyFrame = out.b_keyframe;
    if (keyFrame)
        hints_.settleAll();
    return true;
}

void VideoEncoder::send(int64_t pts, bool keyFrame, EncodedPacketSink& sink) {
    if (unit_.empty() || av_new_packet(packet_, int(unit_.size())) < 0)
        return;
    std::memcpy(packet_->data, unit_.data(), unit_.size());
    packet_->pts = packet_->dts = pts;
    if (keyFrame)
        packet_->flags |= AV_PKT_FLAG_KEY;
    sink.send(packet_, AVRational{1, VideoEncoder::kClockRate});
    av_packet_unref(packet_);
}

void VideoEncoder::close() {
    hardware_.reset();
    if (framesSent_ > 0)
        trace(kTraceInfo, "encoder", "%lld frames sent, %lld of them skip frames", static_cast<long long>(framesSent_),
              static_cast<long long>(skipFramesSent_));
    framesSent_ = skipFramesSent_ = 0;
    if (encoder_)
        x264_encoder_close(encoder_);
    encoder_ = nullptr;
    avcodec_parameters_free(&parameters_);
}

}  // namespace streamer
