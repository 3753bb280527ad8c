// Hands the newest picture of a pushing source (PipeWire's thread) to the
// video thread: the source posts into a back picture, the video thread takes
// the front one, and a take swaps them when a newer picture has come. The
// front picture stays the video thread's until its next take, so a still
// desktop's last picture can be sent again and again.
#pragma once

#include "CapturedFrame.h"
#include "portal/SpaBufferReader.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace streamer {

class PictureMailbox {
public:
    // Source side: copies the buffer's picture if it has one, adds its damage
    // and follows its pointer.
    void post(const BufferContents& contents, PixelFormat format);
    // Has wake called, on the source's thread, after each post that changed
    // the picture or the pointer.
    void wakeOnPost(std::function<void()> wake);

    // Video thread: the newest picture with what changed since the last take
    // and the pointer; false while no picture has come yet.
    bool take(CapturedFrame& frame);
    // True when a picture or the pointer changed since the last take.
    bool changed();
    // Waits up to the limit for the first picture; false if none came.
    bool waitForPicture(std::chrono::milliseconds limit);

private:
    struct Picture {
        std::vector<uint8_t> pixels;
        int stride = 0;
        int width = 0;
        int height = 0;
        PixelFormat format = PixelFormat::BGRx;
    };
    struct Pointer {
        bool visible = false;
        int x = 0;
        int y = 0;
        int hotX = 0;
        int hotY = 0;
        int width = 0;
        int height = 0;
        std::vector<uint32_t> argb;
    };

    void copyPicture(const BufferContents& contents, PixelFormat format);
    void addDamage(const BufferContents& contents);
    void followPointer(const CursorUpdate& cursor);
    CursorImage placedPointer() const;

    std::mutex mutex_;
    std::condition_variable pictureCame_;
    std::function<void()> wake_;
    Picture back_;
    bool fresh_ = false;
    bool wholeDamage_ = true;
    std::vector<FrameRect> damage_;
    Pointer pointer_;
    bool pointerChanged_ = false;

    // The video thread's, between takes.
    Picture front_;
    Pointer shownPointer_;
};

}  // namespace streamer
