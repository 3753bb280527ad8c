/*
 * Encodes blocks of sound with libavcodec's libopus encoder. open() prepares one frame and one
 * packet, which encode() fills again for each block before encodeInto hands the result to the
 * sink. encode() needs a successful open() first, while finish() does nothing without one.
 */
#include "audio/AudioEncoder.h"

#include "audio/AudioCapture.h"
#include "EncodedPacketSink.h"
#include "StreamerTrace.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

namespace streamer {
namespace {

constexpr int64_t kBitRate = 128000;

}  // namespace

AudioEncoder::~AudioEncoder() { close(); }

bool AudioEncoder::open() {
    close();
    const AVCodec* codec = avcodec_find_encoder_by_name("libopus");
    if (!codec) {
        trace(kTraceError, "encoder", "libopus is not available");
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_) {
        close();
        return false;
    }
    context_->sample_rate = AudioCapture::kSampleRate;
    av_channel_layout_default(&context_->ch_layout, AudioCapture::kChannels);
    context_->sample_fmt = AV_SAMPLE_FMT_S16;
    context_->bit_rate = kBitRate;
    // One tick is one sample, so successive blocks are 960 apart in pts.
    context_->time_base = {1, AudioCapture::kSampleRate};
    int err = avcodec_open2(context_, codec, nullptr);
    // The encoder sets its frame size while opening. encode() fills one frame from one capture
    // block, so any size but 960 is refused.
    if (err >= 0 && context_->frame_size != AudioCapture::kBlockSamples)
        err = AVERROR(EINVAL);
    if (err < 0) {
        trace(kTraceError, "encoder", "cannot open Opus encoder: %s", avErrorText(err).c_str());
        close();
        return false;
    }
    frame_->format = context_->sample_fmt;
    frame_->nb_samples = context_->frame_size;
    frame_->sample_rate = context_->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
    // The buffer's size follows from the format, sample count and layout set above, so they must
    // come first.
    if (av_frame_get_buffer(frame_, 0) < 0) {
        close();
        return false;
    }
    return true;
}

// block must hold 960 * 2 = 1920 values: the copy takes its length from block, not from the frame.
bool AudioEncoder::encode(const std::vector<int16_t>& block, int64_t pts, EncodedPacketSink& sink) {
    // The encoder may still hold a reference to the last block's buffer; in that case the frame
    // gets a new one.
    if (av_frame_make_writable(frame_) < 0)
        return false;
    std::memcpy(frame_->data[0], block.data(), block.size() * sizeof(int16_t));
    frame_->pts = pts;
    return encodeInto(context_, frame_, packet_, sink);
}

void AudioEncoder::finish(EncodedPacketSink& sink) {
    // A null frame tells the encoder that the input has ended, so it gives out what it holds.
    if (context_)
        encodeInto(context_, nullptr, packet_, sink);
}

// The free functions accept null and reset the pointers, so this also serves a half-finished
// open().
void AudioEncoder::close() {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

}  // namespace streamer
