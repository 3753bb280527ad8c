/*
 * Copies rectangles of an X drawable into memory, either whole or a band of rows at a time. A
 * whole picture stays in the shared segment or in plain_, and kept_ and keptMonitor_ record which
 * buffer holds it and for what area, so that regrab can overwrite only the changed rows. A picture
 * too large for that is described first, and fetchRows then brings each band while the server
 * already writes the next one. Both ways share one segment and one connection, so a request still
 * pending must be finished before the segment, the drawable or the kept picture changes.
 */
#include "x11/ScreenCapture.h"

#include "StreamerTrace.h"
#include "x11/XConnection.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace streamer {
namespace {

constexpr uint32_t kAllPlanes = ~0u;
// With 4 MiB bands the limit for a whole picture is 16 MiB: 2560x1440 at 4 bytes a pixel is
// 14,745,600 bytes and comes whole, 3840x2160 is 33,177,600 and comes in bands.
constexpr size_t kBandBytes = size_t(4) << 20;
// Above this many bands' size a picture comes in bands.
constexpr size_t kBandsInWhole = 4;

std::atomic<size_t> bandBytes{kBandBytes};

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

// Looks the depth up in the formats the server announced at connection setup, so it costs no round
// trip; 0 when the depth is not listed.
int bitsPerPixel(xcb_connection_t* connection, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

// Depth alone does not tell the layout: a server may store depth 24 in 24 or in 32 bits a pixel,
// and the row arithmetic here holds only for 4 bytes.
bool thirtyTwoBit(xcb_connection_t* connection, uint8_t depth) {
    return (depth == 24 || depth == 32) && bitsPerPixel(connection, depth) == 32;
}

uint8_t rootDepth(xcb_connection_t* connection, xcb_window_t root) {
    XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr), &std::free);
    return geometry ? geometry->depth : 0;
}

size_t rowBytesOf(const Monitor& monitor) { return size_t(monitor.width) * 4; }

// The root window's pixels are BGRX in tightly packed rows.
void describeGrab(uint8_t* pixels, const Monitor& monitor, CapturedFrame& frame) {
    frame.pixels = pixels;
    frame.stride = monitor.width * 4;
    frame.width = monitor.width;
    frame.height = monitor.height;
    frame.format = PixelFormat::BGRx;
    frame.holdAllRows();
}

}  // namespace

ScreenCapture::ScreenCapture(XConnection& x) : x_(x) {
    if (!x_.valid())
        return;
    drawable_ = x_.root();
    uint8_t depth = rootDepth(x_.get(), drawable_);
    if (!thirtyTwoBit(x_.get(), depth)) {
        trace(kTraceError, "capture", "screen depth %u is not 32-bit pixels, cannot capture", depth);
        return;
    }
    // Set before MIT-SHM is asked about, since its absence changes only the way pixels are
    // fetched.
    usable_ = true;
    XReply<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(x_.get(), xcb_shm_query_version(x_.get()), nullptr), &std::free);
    shmAvailable_ = shm != nullptr;
    if (!shmAvailable_)
        trace(kTraceWarning, "capture", "no MIT-SHM, capturing with GetImage");
}

ScreenCapture::~ScreenCapture() { releaseSegment(); }

bool ScreenCapture::grabFrom(xcb_drawable_t drawable, uint8_t depth) {
    // A band asked for from the old drawable must not be taken later for rows of the new one.
    finishPrefetch();
    kept_ = Kept::None;
    drawable_ = drawable;
    return takesDepth(depth);
}

bool ScreenCapture::takesDepth(uint8_t depth) const { return thirtyTwoBit(x_.get(), depth); }

bool ScreenCapture::grabChanges(const Monitor& monitor, bool areasKnown, CapturedFrame& frame) {
    FrameRect whole{0, 0, monitor.width, monitor.height};
    // A banded picture has no kept copy to patch, so known areas simply stay in frame.damage while
    // its rows are fetched afresh by fetchRows.
    if (inBands(monitor)) {
        if (!usable_)
            return false;
        describeBands(monitor, frame);
        if (!areasKnown)
            frame.damage.assign(1, whole);
        return true;
    }
    // With known but empty damage, regrab asks the server for nothing and hands out the kept
    // picture again. When it fails, the whole picture is grabbed and the damage below widened to
    // match.
    if (areasKnown && regrab(monitor, frame.damage, frame))
        return true;
    if (!grab(monitor, frame))
        return false;
    frame.damage.assign(1, whole);
    return true;
}

bool ScreenCapture::grab(const Monitor& monitor, CapturedFrame& frame) {
    finishPrefetch();
    // Cleared first, so that a grab that fails halfway leaves no buffer that regrab would take for
    // a complete picture.
    kept_ = Kept::None;
    if (!usable_)
        return false;
    if (shmAvailable_ && grabShared(monitor, frame))
        kept_ = Kept::Shared;
    else if (grabPlain(monitor, frame))
        kept_ = Kept::Plain;
    keptMonitor_ = monitor;
    return kept_ != Kept::None;
}

bool ScreenCapture::regrab(const Monitor& monitor, const std::vector<FrameRect>& areas, CapturedFrame& frame) {
    finishPrefetch();
    // Offsets into the kept picture follow from the monitor's position and size, so rows can be
    // patched only while these are the same.
    if (kept_ == Kept::None || !monitor.sameGeometry(keptMonitor_))
        return false;
    std::vector<Rows> rows = rowsOf(areas);
    bool fetched = kept_ == Kept::Shared ? regrabShared(monitor, rows) : regrabPlain(monitor, rows);
    // Some rows may be new and others old by now, so the picture is given up and the next grab has
    // to be a whole one.
    if (!fetched) {
        kept_ = Kept::None;
        return false;
    }
    describeGrab(kept_ == Kept::Shared ? shared_ : plain_.data(), monitor, frame);
    return true;
}

bool ScreenCapture::inBands(const Monitor& monitor) const {
    return rowBytesOf(monitor) * monitor.height > kBandsInWhole * bandBytes;
}

void ScreenCapture::describeBands(const Monitor& monitor, CapturedFrame& frame) {
    // Rows brought before this frame's damage was taken may be older than it.
    finishPrefetch();
    kept_ = Kept::None;
    describeGrab(nullptr, monitor, frame);
    // No row is held yet; fetchRows moves firstRow and endRow to the band it brought.
    frame.endRow = 0;
    frame.bandRows = bandRowsOf(monitor);
}

int ScreenCapture::bandRowsOf(const Monitor& monitor) const {
    // At 3840 pixels a row takes 15,360 bytes, so 4,194,304 / 15,360 gives 273 rows. The floor of
    // 16 keeps bands from shrinking to a few rows when the band size is small or the picture very
    // wide.
    return int(std::max<size_t>(bandBytes / rowBytesOf(monitor), 16));
}

// Two bands' room: while one band is converted, the server writes the next
// into the other half.
bool ScreenCapture::fetchRows(const Monitor& monitor, const RowSpan& rows, const RowSpan& next, CapturedFrame& frame) {
    if (!usable_ || rows.top < 0 || rows.count <= 0 || rows.top + rows.count > monitor.height)
        return false;
    size_t rowBytes = rowBytesOf(monitor);
    // Half the segment holds the larger of the two bands, and at least a regular one, so that a
    // short last band does not change the layout.
    size_t half = rowBytes * size_t(std::max({rows.count, next.count, bandRowsOf(monitor)}));
    // Rows fetched ahead count only if they are exactly those wanted now and the segment need not
    // grow, because growing it replaces the memory they lie in.
    bool prefetched = prefetch_.pending && prefetch_.rows == rows && sharedSize_ >= 2 * half;
    if (!prefetched)
        finishPrefetch();
    if (!shmAvailable_ || !segmentFor(2 * half)) {
        plain_.resize(rowBytes * rows.count);
        if (!getImage(monitor, rows.top, rows.count, 0))
            return false;
        frame.pixels = plain_.data();
    } else {
        size_t offset = prefetched ? prefetch_.offset : 0;
        bool fetched = prefetched ? finishPrefetch() : getShared(monitor, rows, 0);
        if (!fetched)
            return false;
        bool nextFits = next.count > 0 && next.top >= 0 && next.top + next.count <= monitor.height;
        // The next band goes to the half not being read: after offset 0 it goes to half, and after
        // that back to 0.
        size_t nextOffset = offset == 0 ? half : 0;
        // The offset in use may come from an earlier call with a smaller half, so a band written
        // at 0 must end before it or it would overwrite the rows handed out here.
        if (nextFits && (nextOffset > 0 || rowBytes * next.count <= offset)) {
            prefetch_ = {true, next, nextOffset, requestShared(monitor, next, nextOffset)};
            // Nothing waits for this reply yet, so without the flush the request could sit in the
            // output buffer and the server would not work ahead.
            xcb_flush(x_.get());
        }
        frame.pixels = shared_ + offset;
    }
    frame.firstRow = rows.top;
    frame.endRow = rows.top + rows.count;
    return true;
}

bool ScreenCapture::finishPrefetch() {
    if (!prefetch_.pending)
        return false;
    prefetch_.pending = false;
    // Waiting for the reply also means the server is done writing, so callers may then reuse or
    // release the segment even if the rows themselves are unwanted.
    XReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(x_.get(), prefetch_.cookie, nullptr), &std::free);
    return reply != nullptr;
}

void ScreenCapture::setBandBytes(size_t bytes) { bandBytes = bytes ? bytes : kBandBytes; }

// Whole rows, so that each lands in the kept picture at its place: the
// server writes a grab's rows tightly packed.
std::vector<ScreenCapture::Rows> ScreenCapture::rowsOf(std::vector<FrameRect> areas) {
    std::sort(areas.begin(), areas.end(), [](const FrameRect& a, const FrameRect& b) { return a.y < b.y; });
    std::vector<Rows> rows;
    for (const FrameRect& area : areas) {
        // Areas that overlap or touch become one band: y 10 height 5 and y 15 height 10 give top
        // 10 count 15, while y 40 height 2 starts another. The max keeps a shorter area inside the
        // band from cutting it.
        if (!rows.empty() && area.y <= rows.back().top + rows.back().count)
            rows.back().count = std::max(rows.back().count, area.y + area.height - rows.back().top);
        else
            rows.push_back({area.y, area.height});
    }
    return rows;
}

bool ScreenCapture::regrabShared(const Monitor& monitor, const std::vector<Rows>& rows) {
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    // All requests go out before the first reply is awaited, so many bands cost about one round
    // trip. Each lands at the byte offset of its first row in the kept picture.
    for (const Rows& band : rows)
        cookies.push_back(xcb_shm_get_image(x_.get(), drawable_, int16_t(monitor.x), int16_t(monitor.y + band.top),
                                            uint16_t(monitor.width), uint16_t(band.count), kAllPlanes,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, segment_,
                                            uint32_t(band.top) * uint32_t(monitor.width) * 4));
    bool fetched = true;
    // Replies are collected even after one failed, so that no request is left writing into the
    // segment on return.
    for (xcb_shm_get_image_cookie_t cookie : cookies) {
        XReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(x_.get(), cookie, nullptr), &std::free);
        fetched = fetched && reply;
    }
    return fetched;
}

bool ScreenCapture::regrabPlain(const Monitor& monitor, const std::vector<Rows>& rows) {
    for (const Rows& band : rows)
        if (!getImage(monitor, band.top, band.count, size_t(band.top)))
            return false;
    return true;
}

// The caller must have sized plain_ to hold count rows from intoRow on: fetchRows resizes it for
// its band, and regrabPlain relies on the size left by grabPlain.
bool ScreenCapture::getImage(const Monitor& monitor, int top, int count, size_t intoRow) {
    XReply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(
            x_.get(),
            xcb_get_image(x_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable_, int16_t(monitor.x), int16_t(monitor.y + top),
                          uint16_t(monitor.width), uint16_t(count), kAllPlanes),
            nullptr),
        &std::free);
    size_t bytes = rowBytesOf(monitor) * count;
    if (!reply || size_t(xcb_get_image_data_length(reply.get())) < bytes)
        return false;
    std::copy_n(xcb_get_image_data(reply.get()), bytes, plain_.data() + rowBytesOf(monitor) * intoRow);
    return true;
}

bool ScreenCapture::ensureSegment(size_t bytes) {
    // The segment only grows; a smaller picture reuses it. Growing discards its contents.
    if (shared_ && sharedSize_ >= bytes)
        return true;
    releaseSegment();
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_shm_seg_t segment = xcb_generate_id(x_.get());
    // The checked attach waits for the server's answer, so the server is attached, or has refused,
    // before the id is removed below.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(x_.get(), xcb_shm_attach_checked(x_.get(), segment, id, 0)), &std::free);
    // Marked for removal at once: it lives while attached and never outlives us.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(address);
        return false;
    }
    segment_ = segment;
    shared_ = static_cast<uint8_t*>(address);
    sharedSize_ = bytes;
    return true;
}

void ScreenCapture::releaseSegment() {
    finishPrefetch();  // the server may still be writing into the segment
    if (!shared_)
        return;
    xcb_shm_detach(x_.get(), segment_);
    xcb_flush(x_.get());
    shmdt(shared_);
    // Cleared so that a second release does nothing and ensureSegment knows to make a new one.
    shared_ = nullptr;
    sharedSize_ = 0;
}

bool ScreenCapture::grabShared(const Monitor& monitor, CapturedFrame& frame) {
    if (!segmentFor(rowBytesOf(monitor) * monitor.height) || !getShared(monitor, {0, monitor.height}, 0))
        return false;
    describeGrab(shared_, monitor, frame);
    return true;
}

bool ScreenCapture::segmentFor(size_t bytes) {
    if (ensureSegment(bytes))
        return true;
    trace(kTraceWarning, "capture", "MIT-SHM segment unavailable, capturing with GetImage");
    // Nothing sets this back, so one failure to get a segment is not retried on each frame.
    shmAvailable_ = false;
    return false;
}

// Only sends the request; the caller owes a wait for the cookie, in getShared at once or in
// finishPrefetch later. The segment must already reach offset plus the rows' bytes.
xcb_shm_get_image_cookie_t ScreenCapture::requestShared(const Monitor& monitor, const RowSpan& rows, size_t offset) {
    return xcb_shm_get_image(x_.get(), drawable_, int16_t(monitor.x), int16_t(monitor.y + rows.top),
                             uint16_t(monitor.width), uint16_t(rows.count), kAllPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP,
                             segment_, uint32_t(offset));
}

bool ScreenCapture::getShared(const Monitor& monitor, const RowSpan& rows, size_t offset) {
    XReply<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(x_.get(), requestShared(monitor, rows, offset), nullptr), &std::free);
    return reply != nullptr;
}

bool ScreenCapture::grabPlain(const Monitor& monitor, CapturedFrame& frame) {
    XReply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(x_.get(),
                            xcb_get_image(x_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable_, monitor.x, monitor.y,
                                          monitor.width, monitor.height, kAllPlanes),
                            nullptr),
        &std::free);
    size_t bytes = static_cast<size_t>(monitor.width) * monitor.height * 4;
    if (!reply || static_cast<size_t>(xcb_get_image_data_length(reply.get())) < bytes) {
        trace(kTraceDebug, "capture", "GetImage of %dx%d+%d+%d failed", monitor.width, monitor.height, monitor.x,
              monitor.y);
        return false;
    }
    // Sizes plain_ to exactly the whole picture, which regrabPlain later patches in place.
    plain_.assign(xcb_get_image_data(reply.get()), xcb_get_image_data(reply.get()) + bytes);
    describeGrab(plain_.data(), monitor, frame);
    return true;
}

}  // namespace streamer
