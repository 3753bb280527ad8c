#include "VideoEncoder.h"

#include "EncodedPacketSink.h"
#include "StreamerTrace.h"
#include "WorkerThreads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <string>

namespace streamer {
namespace {

constexpr int kClockRate = 90000;
// Long, because receivers ask for key frames when they need one.
constexpr int kKeyFrameIntervalSeconds = 10;

std::atomic<VideoEncoder::OpenCheck> openCheck{nullptr};

void setRate(AVCodecContext* context, const VideoFormat& format) {
    context->rc_max_rate = static_cast<int64_t>(format.maxKbps) * 1000;
    context->rc_buffer_size = format.maxKbps * 1000;
    av_opt_set_double(context->priv_data, "crf", format.crf, 0);
}

}  // namespace

VideoEncoder::~VideoEncoder() { close(); }

void VideoEncoder::setOpenCheck(OpenCheck check) { openCheck = check; }

bool VideoEncoder::open(const VideoFormat& format) {
    close();
    const OpenCheck check = openCheck;
    if (check && !check(format)) {
        trace(kTraceError, "encoder", "cannot open H.264 encoder %dx%d@%d: refused", format.width, format.height,
              format.framerate);
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        trace(kTraceError, "encoder", "libx264 is not available");
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!context_ || !packet_) {
        close();
        return false;
    }
    context_->width = format.width;
    context_->height = format.height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->time_base = {1, kClockRate};
    context_->framerate = {format.framerate, 1};
    context_->gop_size = format.framerate * kKeyFrameIntervalSeconds;
    context_->max_b_frames = 0;
    context_->thread_count = workerThreads();
    setRate(context_, format);
    av_opt_set(context_->priv_data, "preset", format.presetName(), 0);
    av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
    av_opt_set_int(context_->priv_data, "forced-idr", 1, 0);
    av_opt_set(context_->priv_data, "x264-params", "repeat-headers=1", 0);
    int err = avcodec_open2(context_, codec, nullptr);
    if (err < 0) {
        trace(kTraceError, "encoder", "cannot open H.264 encoder %dx%d@%d %s: %s", format.width, format.height,
              format.framerate, format.presetName(), avErrorText(err).c_str());
        close();
        return false;
    }
    trace(kTraceInfo, "encoder", "H.264 %dx%d@%d preset %s crf %d max %d kbit/s", format.width, format.height,
          format.framerate, format.presetName(), format.crf, format.maxKbps);
    return true;
}

void VideoEncoder::changeRate(const VideoFormat& format) {
    if (!context_)
        return;
    setRate(context_, format);
    trace(kTraceInfo, "encoder", "rate now crf %d max %d kbit/s", format.crf, format.maxKbps);
}

bool VideoEncoder::encode(AVFrame* frame, int64_t pts, bool keyFrame, EncodedPacketSink& sink) {
    frame->pts = pts;
    frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    return encodeInto(context_, frame, packet_, sink);
}

void VideoEncoder::close() {
    avcodec_free_context(&context_);
    av_packet_free(&packet_);
}

}  // namespace streamer
