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
constexpr size_t kBandBytes = size_t(4) << 20;
// Above this many bands' size a picture comes in bands.
constexpr size_t kBandsInWhole = 4;

std::atomic<size_t> bandBytes{kBandBytes};

template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

int bitsPerPixel(xcb_connection_t* connection, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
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
    uint8_t depth = rootDepth(x_.get(), x_.root());
    if ((depth != 24 && depth != 32) || bitsPerPixel(x_.get(), depth) != 32) {
        trace(kTraceError, "capture", "screen depth %u is not 32-bit pixels, cannot capture", depth);
        return;
    }
    usable_ = true;
    XReply<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(x_.get(), xcb_shm_query_version(x_.get()), nullptr), &std::free);
    shmAvailable_ = shm != nullptr;
    if (!shmAvailable_)
        trace(kTraceWarning, "capture", "no MIT-SHM, capturing with GetImage");
}

ScreenCapture::~ScreenCapture() { releaseSegment(); }

bool ScreenCapture::grab(const Monitor& monitor, CapturedFrame& frame) {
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
    if (kept_ == Kept::None || !monitor.sameGeometry(keptMonitor_))
        return false;
    std::vector<Rows> rows = rowsOf(areas);
    bool fetched = kept_ == Kept::Shared ? regrabShared(monitor, rows) : regrabPlain(monitor, rows);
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
    kept_ = Kept::None;
    describeGrab(nullptr, monitor, frame);
    frame.endRow = 0;
    frame.bandRows = int(std::max<size_t>(bandBytes / rowBytesOf(monitor), 16));
}

bool ScreenCapture::fetchRows(const Monitor& monitor, int top, int count, CapturedFrame& frame) {
    if (!usable_ || top < 0 || count <= 0 || top + count > monitor.height)
        return false;
    size_t bytes = rowBytesOf(monitor) * count;
    uint8_t* pixels = nullptr;
    if (shmAvailable_ && segmentFor(bytes)) {
        pixels = getShared(monitor, top, count) ? shared_ : nullptr;
    } else {
        plain_.resize(bytes);
        pixels = getImage(monitor, top, count, 0) ? plain_.data() : nullptr;
    }
    if (!pixels)
        return false;
    frame.pixels = pixels;
    frame.firstRow = top;
    frame.endRow = top + count;
    return true;
}

void ScreenCapture::setBandBytes(size_t bytes) { bandBytes = bytes ? bytes : kBandBytes; }

// Whole rows, so that each lands in the kept picture at its place: the
// server writes a grab's rows tightly packed.
std::vector<ScreenCapture::Rows> ScreenCapture::rowsOf(std::vector<FrameRect> areas) {
    std::sort(areas.begin(), areas.end(), [](const FrameRect& a, const FrameRect& b) { return a.y < b.y; });
    std::vector<Rows> rows;
    for (const FrameRect& area : areas) {
        if (!rows.empty() && area.y <= rows.back().top + rows.back().count)
            rows.back().count = std::max(rows.back().count, area.y + area.height - rows.back().top);
        else
            rows.push_back({area.y, area.height});
    }
    return rows;
}

bool ScreenCapture::regrabShared(const Monitor& monitor, const std::vector<Rows>& rows) {
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    for (const Rows& band : rows)
        cookies.push_back(xcb_shm_get_image(x_.get(), x_.root(), int16_t(monitor.x), int16_t(monitor.y + band.top),
                                            uint16_t(monitor.width), uint16_t(band.count), kAllPlanes,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, segment_,
                                            uint32_t(band.top) * uint32_t(monitor.width) * 4));
    bool fetched = true;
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

bool ScreenCapture::getImage(const Monitor& monitor, int top, int count, size_t intoRow) {
    XReply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(
            x_.get(),
            xcb_get_image(x_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x_.root(), int16_t(monitor.x), int16_t(monitor.y + top),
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
    if (!shared_)
        return;
    xcb_shm_detach(x_.get(), segment_);
    xcb_flush(x_.get());
    shmdt(shared_);
    shared_ = nullptr;
    sharedSize_ = 0;
}

bool ScreenCapture::grabShared(const Monitor& monitor, CapturedFrame& frame) {
    if (!segmentFor(rowBytesOf(monitor) * monitor.height) || !getShared(monitor, 0, monitor.height))
        return false;
    describeGrab(shared_, monitor, frame);
    return true;
}

bool ScreenCapture::segmentFor(size_t bytes) {
    if (ensureSegment(bytes))
        return true;
    trace(kTraceWarning, "capture", "MIT-SHM segment unavailable, capturing with GetImage");
    shmAvailable_ = false;
    return false;
}

bool ScreenCapture::getShared(const Monitor& monitor, int top, int count) {
    XReply<xcb_shm_get_image_reply_t> reply(
        xcb_shm_get_image_reply(x_.get(),
                                xcb_shm_get_image(x_.get(), x_.root(), int16_t(monitor.x), int16_t(monitor.y + top),
                                                  uint16_t(monitor.width), uint16_t(count), kAllPlanes,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                                nullptr),
        &std::free);
    return reply != nullptr;
}

bool ScreenCapture::grabPlain(const Monitor& monitor, CapturedFrame& frame) {
    XReply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(x_.get(),
                            xcb_get_image(x_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x_.root(), monitor.x, monitor.y,
                                          monitor.width, monitor.height, kAllPlanes),
                            nullptr),
        &std::free);
    size_t bytes = static_cast<size_t>(monitor.width) * monitor.height * 4;
    if (!reply || static_cast<size_t>(xcb_get_image_data_length(reply.get())) < bytes) {
        trace(kTraceDebug, "capture", "GetImage of %dx%d+%d+%d failed", monitor.width, monitor.height, monitor.x,
              monitor.y);
        return false;
    }
    plain_.assign(xcb_get_image_data(reply.get()), xcb_get_image_data(reply.get()) + bytes);
    describeGrab(plain_.data(), monitor, frame);
    return true;
}

}  // namespace streamer
