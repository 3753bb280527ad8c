// The receiving side: reads the library's RTP streams through libavformat
// with the SDP the library describes them by, and decodes them.
#pragma once

#include "TestScreen.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // packed RGB24, rows of width, then a few spare bytes
    std::chrono::steady_clock::time_point decodedAt;

    Rgb at(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// A packet as the receiving side saw it: when it came and when, by the
// streams' common timeline, it should play.
struct ReceivedPacket {
    bool video = false;
    double playAt = 0;  // seconds
    std::chrono::steady_clock::time_point arrivedAt;
};

class StreamDecoder {
public:
    // The library's streams to loopback.
    StreamDecoder(uint16_t videoPort, uint16_t audioPort);
    // Any RTP session the description describes.
    explicit StreamDecoder(const std::string& sdp);
    ~StreamDecoder();

    bool valid() const { return input_ != nullptr; }
    // The next decoded picture, or false when none came in time.
    bool nextPicture(Picture& picture, std::chrono::milliseconds limit);
    // Waits for a picture whose pixel (x, y) is near colour.
    bool waitForColour(int x, int y, Rgb colour, std::chrono::milliseconds limit, Picture* found = nullptr);
    // The RMS level (0..1) of the sound decoded within the time, -1 for none.
    double audioLevel(std::chrono::milliseconds duration);
    // Every packet read within the time, undecoded.
    std::vector<ReceivedPacket> packets(std::chrono::milliseconds duration);

private:
    bool readPacket(std::chrono::steady_clock::time_point deadline);
    // Decodes until a picture is ready in frame_.
    bool decodeNext(std::chrono::steady_clock::time_point deadline);
    void convert(Picture& picture);
    AVCodecContext* openDecoder(int streamIndex);

    std::string sdpPath_;
    AVFormatContext* input_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    int videoStream_ = -1;
    int audioStream_ = -1;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
};

bool near(Rgb a, Rgb b, int tolerance = 24);
// One pixel of a decoded YUV picture.
Rgb yuvPixel(const AVFrame* frame, int x, int y);
