/*
 * Passes pictures, damage and the pointer from a posting thread to a taking one, with the shared
 * state under mutex_. post() overwrites back_ but adds to the damage, so a picture replaced before
 * it was taken still has its changes reported with the next. take() swaps the two pictures and
 * hands out pointers into front_ and shownPointer_. Only take() changes those two, so the pointers
 * can be used without the lock until the next take.
 */
#include "portal/PictureMailbox.h"

#include <cstring>

namespace streamer {
namespace {

constexpr int kBytesPerPixel = 4;
// Beyond this many areas one whole-picture change is cheaper to follow.
constexpr size_t kMaxDamageAreas = 32;

}  // namespace

void PictureMailbox::post(const BufferContents& contents, PixelFormat format) {
    // The whole buffer is dropped, its damage and pointer update included.
    if (contents.corrupted)
        return;
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (contents.hasPicture) {
            // Has to come before copyPicture(), which overwrites the size and sets the fresh_ flag
            // that addDamage() compares with.
            addDamage(contents);
            copyPicture(contents, format);
            pictureCame_.notify_all();
        }
        if (contents.cursor.present)
            followPointer(contents.cursor);
        if (contents.hasPicture || contents.cursor.present)
            wake = wake_;
    }
    // Outside the lock: the woken thread asks changed() under its own.
    if (wake)
        wake();
}

void PictureMailbox::wakeOnPost(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = std::move(wake);
}

bool PictureMailbox::take(CapturedFrame& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fresh_) {
        std::swap(front_, back_);
        fresh_ = false;
        frame.damage.clear();
        if (wholeDamage_)
            frame.damage.push_back({0, 0, front_.width, front_.height});
        else
            frame.damage.swap(damage_);
        damage_.clear();
        wholeDamage_ = false;
    } else {
        // The same picture is handed out again, so nothing in it has changed.
        frame.damage.clear();
    }
    if (front_.pixels.empty())
        return false;
    // Reached only when there is a picture, so a pointer that came earlier stays pending until
    // then. The copy keeps later posts from touching the bitmap the caller is reading.
    if (pointerChanged_) {
        shownPointer_ = pointer_;
        pointerChanged_ = false;
    }
    frame.pixels = front_.pixels.data();
    frame.stride = front_.stride;
    frame.width = front_.width;
    frame.height = front_.height;
    frame.format = front_.format;
    frame.holdAllRows();
    frame.cursor = placedPointer();
    return true;
}

bool PictureMailbox::changed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fresh_ || pointerChanged_;
}

bool PictureMailbox::waitForPicture(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A picture already taken counts as well, so the wait returns at once after the first one.
    return pictureCame_.wait_for(lock, limit, [this] { return fresh_ || !front_.pixels.empty(); });
}

void PictureMailbox::copyPicture(const BufferContents& contents, PixelFormat format) {
    // The back picture may be the one the video thread handed back: a copy
    // in full keeps it whole whatever it held.
    size_t rowBytes = static_cast<size_t>(contents.width) * kBytesPerPixel;
    back_.pixels.resize(rowBytes * contents.height);
    for (int row = 0; row < contents.height; ++row)
        std::memcpy(back_.pixels.data() + row * rowBytes, contents.pixels + static_cast<size_t>(row) * contents.stride,
                    rowBytes);
    // The rows were packed without the source's padding: a width of 100 gives a stride of 400.
    back_.stride = static_cast<int>(rowBytes);
    back_.width = contents.width;
    back_.height = contents.height;
    back_.format = format;
    fresh_ = true;
}

void PictureMailbox::addDamage(const BufferContents& contents) {
    // Compares with the newest picture posted, which is back_ while it waits and front_ once it
    // has been taken.
    const Picture& last = fresh_ ? back_ : front_;
    if (contents.wholeDamage || contents.width != last.width || contents.height != last.height) {
        wholeDamage_ = true;
        damage_.clear();
        return;
    }
    // Single areas add nothing once the whole picture is marked; take() resets the mark.
    if (wholeDamage_)
        return;
    damage_.insert(damage_.end(), contents.damage.begin(), contents.damage.end());
    if (damage_.size() > kMaxDamageAreas) {
        wholeDamage_ = true;
        damage_.clear();
    }
}

void PictureMailbox::followPointer(const CursorUpdate& cursor) {
    // Starts from the current pointer, so a hidden one keeps its place and bitmap and can be shown
    // again without a new bitmap.
    Pointer next = pointer_;
    next.visible = cursor.visible;
    if (cursor.visible) {
        next.x = cursor.x;
        next.y = cursor.y;
    }
    if (cursor.visible && cursor.newBitmap) {
        next.hotX = cursor.hotX;
        next.hotY = cursor.hotY;
        next.width = cursor.width;
        next.height = cursor.height;
        next.argb = cursor.argb;
    }
    // Desktops repeat the pointer in every buffer; only a change counts.
    bool moved = next.visible != pointer_.visible || next.x != pointer_.x || next.y != pointer_.y;
    bool redrawn = cursor.newBitmap && (next.argb != pointer_.argb || next.hotX != pointer_.hotX ||
                                        next.hotY != pointer_.hotY || next.width != pointer_.width);
    if (moved || redrawn) {
        pointer_ = std::move(next);
        pointerChanged_ = true;
    }
}

CursorImage PictureMailbox::placedPointer() const {
    const Pointer& p = shownPointer_;
    // The width is 0 until a first bitmap has come, even if the pointer is already visible.
    if (!p.visible || p.width == 0)
        return {};
    // The hot spot is the bitmap pixel that lies on the pointer's position: x 100 with hotX 4 puts
    // the left edge at 96.
    return {true, p.x - p.hotX, p.y - p.hotY, p.width, p.height, p.argb.data()};
}

}  // namespace streamer
