// H.264 through libx264's own API, tuned for live mirroring: no B-frames or
// lookahead, parameter sets before every IDR, key frames on demand. It works
// only where the screen changed: macroblocks outside the changed areas are
// marked constant (MacroblockHints has the rule), and a frame without any
// change goes out as a skip frame built without the encoder
// (SkipFrameWriter). Its thread count follows the content (EncoderThreads).
// Where the machine has a hardware H.264 encoder that encodes a test frame
// at the format, that one runs instead; when it fails later, libx264 takes
// over with a key frame. Called from the video thread.
#pragma once

#include "CapturedFrame.h"
#include "HardwareEncoder.h"
#include "VideoFormat.h"
#include "h264/EncoderThreads.h"
#include "h264/MacroblockHints.h"
#include "h264/SkipFrameWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
typedef struct x264_t x264_t;

namespace streamer {

class EncodedPacketSink;

class VideoEncoder {
public:
    // Packet times count in this clock, RTP's for video.
    static constexpr int kClockRate = 90000;

    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    bool open(const VideoFormat& format);
    // Tests put a check here that refuses some opens, as a machine out of
    // memory would; null (the default) refuses none.
    using OpenCheck = bool (*)(const VideoFormat& format);
    static void setOpenCheck(OpenCheck check);
    // How a hardware encoder is opened (VAAPI by default); tests put theirs
    // here. Null when there is none, with the reason in why.
    using HardwareOpener = std::unique_ptr<HardwareEncoder> (*)(const VideoFormat& format, std::string& why);
    static void setHardwareOpener(HardwareOpener opener);
    // What encodes now, for trace lines and tests: "x264" or the hardware's.
    std::string describe() const;
    // What the RTP sender describes the stream by.
    const AVCodecParameters* parameters() const { return parameters_; }
    // Applies a new quality and rate cap to the running encoder.
    void changeRate(const VideoFormat& format);
    // picture: YUV 4:2:0 at the format's size, of which only the changed
    // areas (in its pixels) differ from the last one. pts in 90 kHz units;
    // false when the encoder failed.
    bool encode(const AVFrame* picture, const std::vector<FrameRect>& changed, int64_t pts, bool keyFrame,
                EncodedPacketSink& sink);
    // Frames sent as skip frames since the encoder opened.
    int64_t skipFrames() const { return skipFramesSent_; }
    int threads() const { return threads_.current(); }

private:
    void close();
    // A new x264 with threads threads in place of the running one, which
    // stays when the new one does not open; newFormat for a new stream or
    // format, false for a change of threads alone.
    bool openX264(const VideoFormat& format, int threads, bool newFormat);
    bool startSkipFrames();
    void followContent();
    // Drops a failed hardware encoder for libx264; false when x264 will not
    // open either.
    bool fallBackToSoftware();
    // The frame's quantiser when it must not follow the rate control (see
    // encode), else 0; as x264's i_qpplus1.
    int heldQuantiserPlusOne() const;
    // Adds the encoder's access unit to unit_; false when it failed.
    bool encodePicture(const AVFrame* picture, int64_t pts, bool& keyFrame);
    void send(int64_t pts, bool keyFrame, EncodedPacketSink& sink);

    std::unique_ptr<HardwareEncoder> hardware_;
    bool hardwareFailed_ = false;  // stays off for the rest of the stream
    x264_t* encoder_ = nullptr;
    AVCodecParameters* parameters_ = nullptr;
    AVPacket* packet_ = nullptr;
    VideoFormat format_;
    MacroblockHints hints_;
    EncoderThreads threads_;
    bool lastWasKey_ = false;
    SkipFrameWriter skipFrames_;
    int lastQp_ = -1;            // of the last frame the rate control chose
    std::vector<uint8_t> unit_;  // the access unit being sent
    int64_t framesSent_ = 0;
    int64_t skipFramesSent_ = 0;
};

}  // namespace streamer
