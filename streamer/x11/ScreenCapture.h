// Grabs one monitor's pixels (or a window's, from its pixmap), through a
// shared-memory segment where the server offers MIT-SHM and with plain
// GetImage otherwise. The picture is
// kept, so that a later grab can fetch only the rows that changed; a large
// screen's is not (at 2160p it alone is 32 MB): its rows are fetched a band
// at a time, as the conversion needs them, into a segment a fraction of its
// size. Called by the video thread.
#pragma once

#include "CapturedFrame.h"
#include "Monitor.h"

#include <xcb/shm.h>

#include <vector>

namespace streamer {

class XConnection;

class ScreenCapture {
public:
    explicit ScreenCapture(XConnection& x);
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // False when the server cannot give 32-bit pixels (a trace says why).
    bool usable() const { return usable_; }
    // Grabs from drawable, of that depth, instead of the root window from now
    // on, the monitor given to each call being its area; the kept picture is
    // dropped. False when its pixels are not 32-bit.
    bool grabFrom(xcb_drawable_t drawable, uint8_t depth);
    // True when a drawable of that depth has 32-bit pixels.
    bool takesDepth(uint8_t depth) const;
    // The monitor's picture anew: only the rows of frame.damage where
    // areasKnown says it holds what changed since the last grab, the whole
    // picture otherwise (frame.damage then says so); a picture that comes in
    // bands is only described, fetchRows bringing its rows. False when the
    // grab failed.
    bool grabChanges(const Monitor& monitor, bool areasKnown, CapturedFrame& frame);
    // The frame stays valid until the next grab; false when the grab failed.
    bool grab(const Monitor& monitor, CapturedFrame& frame);
    // Fetches only the rows the areas cover into the kept picture; false when
    // there is none of this monitor (then grab it whole).
    bool regrab(const Monitor& monitor, const std::vector<FrameRect>& areas, CapturedFrame& frame);
    // True when the monitor's pixels come in bands of rows rather than whole.
    bool inBands(const Monitor& monitor) const;
    // Describes the monitor's picture, with no pixels yet: fetchRows brings them.
    void describeBands(const Monitor& monitor, CapturedFrame& frame);
    // Fetches rows into frame, and asks for next meanwhile (FrameSource::
    // fetchRows); false when the grab failed.
    bool fetchRows(const Monitor& monitor, const RowSpan& rows, const RowSpan& next, CapturedFrame& frame);
    // Pictures larger than four bands come in bands of this many bytes
    // (4 MiB); for tests, which cannot have screens of that size.
    static void setBandBytes(size_t bytes);

private:
    struct Rows {
        int top, count;
    };
    static std::vector<Rows> rowsOf(std::vector<FrameRect> areas);
    bool ensureSegment(size_t bytes);
    // ensureSegment, or a trace and GetImage from then on.
    bool segmentFor(size_t bytes);
    void releaseSegment();
    bool grabShared(const Monitor& monitor, CapturedFrame& frame);
    bool grabPlain(const Monitor& monitor, CapturedFrame& frame);
    bool regrabShared(const Monitor& monitor, const std::vector<Rows>& rows);
    bool regrabPlain(const Monitor& monitor, const std::vector<Rows>& rows);
    int bandRowsOf(const Monitor& monitor) const;
    // Asks for rows into the segment from offset on.
    xcb_shm_get_image_cookie_t requestShared(const Monitor& monitor, const RowSpan& rows, size_t offset);
    bool getShared(const Monitor& monitor, const RowSpan& rows, size_t offset);
    // Waits for the rows asked for ahead, if any; false when none came.
    bool finishPrefetch();
    // GetImage of rows into plain_, from its row intoRow on.
    bool getImage(const Monitor& monitor, int top, int count, size_t intoRow);

    XConnection& x_;
    xcb_drawable_t drawable_ = 0;
    bool usable_ = false;
    bool shmAvailable_ = false;
    xcb_shm_seg_t segment_ = 0;
    uint8_t* shared_ = nullptr;
    size_t sharedSize_ = 0;
    std::vector<uint8_t> plain_;
    // Rows asked for ahead, while the band before them is converted.
    struct Prefetch {
        bool pending = false;
        RowSpan rows;
        size_t offset = 0;
        xcb_shm_get_image_cookie_t cookie{};
    } prefetch_;
    // What the kept picture shows: nothing, or a monitor's area in one of
    // the two buffers.
    enum class Kept { None, Shared, Plain } kept_ = Kept::None;
    Monitor keptMonitor_;
};

}  // namespace streamer
