// A black picture in the encoder's format (YUV 4:2:0, studio range), made
// once for a size and kept. Called from the video thread.
#pragma once

struct AVFrame;

namespace streamer {

class BlankPicture {
public:
    BlankPicture() = default;
    ~BlankPicture();
    BlankPicture(const BlankPicture&) = delete;
    BlankPicture& operator=(const BlankPicture&) = delete;

    // Black at width x height; null when it cannot be had.
    const AVFrame* at(int width, int height);
    // Paints a writable YUV 4:2:0 picture black.
    static void paint(AVFrame* frame);

private:
    AVFrame* frame_ = nullptr;
};

}  // namespace streamer
