/*
 * Receives a stream described by an SDP through libavformat and decodes it with libavcodec, giving
 * pictures, pixel checks, a sound level or packet times. The constructor opens the input and a
 * decoder for each kind of stream, and the reading methods then all pull from that one input
 * through readPacket. A packet read by one method is gone for the others, so waiting for a picture
 * discards the sound that arrives meanwhile. The methods share packet_, frame_ and deadline_, so
 * calls must not overlap.
 */
#include "StreamDecoder.h"

#include "RtpSdp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// libavformat polls this during blocking calls, and a nonzero result aborts them. It gets a
// pointer to deadline_, so storing a new time there is enough to move the limit.
int interruptAtDeadline(void* opaque) {
    auto* deadline = static_cast<std::chrono::steady_clock::time_point*>(opaque);
    return std::chrono::steady_clock::now() > *deadline;
}

}  // namespace

// Each channel is compared on its own, so a colour matches only if none of the three is off by
// more than the tolerance.
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

StreamDecoder::StreamDecoder(uint16_t videoPort, uint16_t audioPort)
    : StreamDecoder(streamer::rtpSdp("127.0.0.1", videoPort, audioPort)) {}

StreamDecoder::StreamDecoder(const std::string& sdp) {
    char path[] = "/tmp/streamer-test-XXXXXX.sdp";
    // The 4 is the length of the ".sdp" suffix, which mkstemps keeps while it replaces the X
    // characters and creates the file.
    int fd = mkstemps(path, 4);
    if (fd < 0)
        return;
    close(fd);
    sdpPath_ = path;
    std::ofstream(sdpPath_) << sdp;

    input_ = avformat_alloc_context();
    // Opening the input can block too, so the deadline must be set before the callback is
    // installed and first polled.
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    input_->interrupt_callback = {&interruptAtDeadline, &deadline_};
    AVDictionary* options = nullptr;
    // The SDP itself is read through the file protocol and the media through rtp and udp, so all
    // three must be allowed.
    av_dict_set(&options, "protocol_whitelist", "file,udp,rtp", 0);
    av_dict_set(&options, "buffer_size", "8388608", 0);
    if (avformat_open_input(&input_, sdpPath_.c_str(), nullptr, &options) < 0) {
        av_dict_free(&options);
        // avformat_open_input has already freed the context when it fails. The null pointer keeps
        // the destructor from closing it again.
        input_ = nullptr;
        return;
    }
    av_dict_free(&options);
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        AVMediaType type = input_->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO)
            video_ = openDecoder(videoStream_ = int(i));
        else if (type == AVMEDIA_TYPE_AUDIO)
            audio_ = openDecoder(audioStream_ = int(i));
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
}

// The free and close calls accept null pointers, so this also works after a constructor that
// returned early.
StreamDecoder::~StreamDecoder() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avformat_close_input(&input_);
    if (!sdpPath_.empty())
        unlink(sdpPath_.c_str());
}

AVCodecContext* StreamDecoder::openDecoder(int streamIndex) {
    const AVCodecParameters* parameters = input_->streams[streamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, parameters);
    // A decoder that fails to open is freed, which sets context to null, so the caller gets null.
    if (avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

bool StreamDecoder::readPacket(std::chrono::steady_clock::time_point deadline) {
    // The interrupt callback reads this member, so it has to be renewed before each read.
    // Otherwise the limit of an earlier call would still apply and cut the read short.
    deadline_ = deadline;
    return av_read_frame(input_, packet_) >= 0;
}

// Limited-range BT.601, what swscale's RGB to YUV conversion produces.
Rgb yuvPixel(const AVFrame* frame, int x, int y) {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    // Chroma planes may be smaller than the luma plane. In 4:2:0 both shifts are 1, so pixel (5,
    // 3) takes its chroma from (2, 1).
    int cx = x >> format->log2_chroma_w, cy = y >> format->log2_chroma_h;
    // Luma 16 becomes 0 and luma 235 becomes about 255; the clamp catches results outside 0 to
    // 255.
    double luma = 1.164 * (frame->data[0][y * frame->linesize[0] + x] - 16);
    double u = frame->data[1][cy * frame->linesize[1] + cx] - 128;
    double v = frame->data[2][cy * frame->linesize[2] + cx] - 128;
    auto clamp = [](double value) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, value)))); };
    return {clamp(luma + 1.596 * v), clamp(luma - 0.392 * u - 0.813 * v), clamp(luma + 2.017 * u)};
}

// Feeds video packets to the decoder until a frame comes out, and drops other packets on the way.
// On success frame_ holds the picture until the next call; false means that reading ended, at the
// deadline or through an error.
bool StreamDecoder::decodeNext(std::chrono::steady_clock::time_point deadline) {
    av_frame_unref(frame_);
    while (readPacket(deadline)) {
        bool isVideo = packet_->stream_index == videoStream_;
        if (isVideo)
            avcodec_send_packet(video_, packet_);
        // The decoder keeps its own reference to the data it needs, so the packet can be released
        // before the frame is fetched.
        av_packet_unref(packet_);
        if (isVideo && avcodec_receive_frame(video_, frame_) >= 0)
            return true;
    }
    return false;
}

void StreamDecoder::convert(Picture& picture) {
    picture.width = frame_->width;
    picture.height = frame_->height;
    // swscale's vector code may write a few bytes past the last row of a
    // width that is no multiple of its vector size (300 pixels: 4 bytes).
    constexpr size_t kScalerSlack = 64;
    // The buffer is longer than the picture: 300 by 2 pixels take 1800 bytes plus 64. Take the
    // extent from width and height, not from the size of rgb.
    picture.rgb.resize(size_t(frame_->width) * frame_->height * 3 + kScalerSlack);
    SwsContext* toRgb = sws_getContext(frame_->width, frame_->height, AVPixelFormat(frame_->format), frame_->width,
                                       frame_->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    uint8_t* planes[] = {picture.rgb.data()};
    int strides[] = {frame_->width * 3};
    sws_scale(toRgb, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    sws_freeContext(toRgb);
}

bool StreamDecoder::nextPicture(Picture& picture, std::chrono::milliseconds limit) {
    if (!decodeNext(std::chrono::steady_clock::now() + limit))
        return false;
    // Taken before the conversion, so that its cost doesn't count towards the arrival time.
    picture.decodedAt = std::chrono::steady_clock::now();
    convert(picture);
    return true;
}

// Frames that don't match, or are too small to contain the pixel, are skipped until the deadline.
// Only the matching frame is converted, and only if found is not null.
bool StreamDecoder::waitForColour(int x, int y, Rgb colour, std::chrono::milliseconds limit, Picture* found) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (decodeNext(deadline)) {
        auto decodedAt = std::chrono::steady_clock::now();
        // One pixel straight from the YUV planes: converting whole pictures
        // would hold up the reading of the next ones.
        if (x >= frame_->width || y >= frame_->height || !near(yuvPixel(frame_, x, y), colour))
            continue;
        if (found) {
            found->decodedAt = decodedAt;
            convert(*found);
        }
        return true;
    }
    return false;
}

// Returns the root mean square over the samples of all channels. Silence gives 0, while -1 means
// that no sound was decoded at all.
double StreamDecoder::audioLevel(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    double sum = 0;
    size_t samples = 0;
    while (readPacket(deadline)) {
        bool isAudio = packet_->stream_index == audioStream_;
        if (isAudio)
            avcodec_send_packet(audio_, packet_);
        av_packet_unref(packet_);
        while (isAudio && avcodec_receive_frame(audio_, frame_) >= 0) {
            // The Opus decoder gives planar or packed float.
            int channels = frame_->ch_layout.nb_channels;
            bool planar = frame_->format == AV_SAMPLE_FMT_FLTP;
            // Planar sound has one plane per channel, packed sound has all channels interleaved in
            // the first. A stereo frame of 960 samples is read as 2 times 960 or once 1920, so
            // both add 1920 samples.
            for (int c = 0; c < (planar ? channels : 1); ++c) {
                const float* data = reinterpret_cast<const float*>(frame_->data[c]);
                int count = frame_->nb_samples * (planar ? 1 : channels);
                for (int i = 0; i < count; ++i)
                    sum += double(data[i]) * data[i];
                samples += size_t(count);
            }
            av_frame_unref(frame_);
        }
    }
    return samples ? std::sqrt(sum / double(samples)) : -1;
}

std::vector<ReceivedPacket> StreamDecoder::packets(std::chrono::milliseconds duration) {
    std::vector<ReceivedPacket> received;
    auto deadline = std::chrono::steady_clock::now() + duration;
    while (readPacket(deadline)) {
        if (packet_->pts != AV_NOPTS_VALUE) {
            const AVStream* stream = input_->streams[packet_->stream_index];
            // The time base turns the timestamp into seconds: 45000 at 1/90000 becomes 0.5. The
            // clock reading beside it is the arrival time.
            received.push_back({packet_->stream_index == videoStream_, double(packet_->pts) * av_q2d(stream->time_base),
                                std::chrono::steady_clock::now()});
        }
        av_packet_unref(packet_);
    }
    return received;
}
