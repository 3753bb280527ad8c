/*
 * Connects to one node of a PipeWire graph and posts its pictures into a mailbox. open() sets up
 * the connection, starts a loop thread and waits for the callbacks to agree a format:
 * onParamChanged() leads to adoptFormat() and on to askForBuffers(). After that, onProcess() has
 * takeBuffers() empty the queue each time. Size, format and formatAgreed_ are shared between the
 * threads under mutex_. end() marks the stream as over once, whichever callback notices it first.
 */
#include "portal/PipeWireStream.h"

#include "portal/SpaBufferReader.h"
#include "StreamerTrace.h"

#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace streamer {
namespace {

// Format negotiation takes a few round trips on a desktop busy drawing.
constexpr auto kFormatTimeout = std::chrono::seconds(5);
// The largest width and height offered to the desktop.
constexpr int kMaxSize = 8192;
// The most damage areas asked for with each buffer.
constexpr int kDamageAreas = 16;
// The desktop copies each picture into a buffer it has back from us, and the
// buffers we return reach it one per graph cycle. With two, a loop thread
// running late holds both, the desktop drops the picture it had for want of
// one, and a still screen sends no other: the change never arrives. Two to
// spare keep it supplied.
constexpr int kBuffers = 4;
// The desktop may settle on any count between this and kMostBuffers.
constexpr int kLeastBuffers = 3;
constexpr int kMostBuffers = 16;
constexpr int kCursorDefaultSize = 64;
constexpr int kCursorMaxSize = 1024;

// Two headers and four bytes a pixel: a 64 x 64 pointer needs 16384 bytes besides the headers.
constexpr int cursorMetaSize(int width, int height) {
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + width * height * 4;
}

// For a format not listed, returns false and leaves the output as it was.
bool pixelFormatOf(uint32_t spaFormat, PixelFormat& format) {
    switch (spaFormat) {
        case SPA_VIDEO_FORMAT_BGRx: format = PixelFormat::BGRx; return true;
        case SPA_VIDEO_FORMAT_BGRA: format = PixelFormat::BGRA; return true;
        case SPA_VIDEO_FORMAT_RGBx: format = PixelFormat::RGBx; return true;
        case SPA_VIDEO_FORMAT_RGBA: format = PixelFormat::RGBA; return true;
        default: return false;
    }
}

const spa_pod* formatOffer(spa_pod_builder& builder) {
    spa_rectangle defaultSize{1920, 1080}, minSize{1, 1}, maxSize{kMaxSize, kMaxSize};
    // A least rate of 0/1 lets in sources with a variable frame rate.
    spa_fraction defaultRate{30, 1}, minRate{0, 1}, maxRate{360, 1};
    // In an SPA choice the first value is the default and the alternatives follow it. BGRx
    // therefore stands twice, and the 5 counts both. The pod lies in the builder's storage, which
    // has to outlast its use.
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
}

const spa_pod* metaOffer(spa_pod_builder& builder, uint32_t type, int size) {
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                                                  SPA_PARAM_META_type, SPA_POD_Id(type),
                                                                  SPA_PARAM_META_size, SPA_POD_Int(size)));
}

// Unlike metaOffer(), leaves the size to the other side within the limits, for metadata whose
// length varies.
const spa_pod* metaRangeOffer(spa_pod_builder& builder, uint32_t type, int preferred, int least, int most) {
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(type), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(preferred, least, most)));
}

void ensurePipeWire() {
    // A static local is initialised once, even when several threads get here together.
    static const bool initialised = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
}

}  // namespace

PipeWireStream::PipeWireStream(PictureMailbox& mailbox) : mailbox_(mailbox) {}

PipeWireStream::~PipeWireStream() {
    // Without a loop, open() created nothing that needs taking down.
    if (!loop_)
        return;
    // Stopping joins the loop thread, so it comes first and must be done without the loop's lock.
    // After it no callback can run on the objects destroyed below, which go before the context and
    // loop they depend on.
    pw_thread_loop_stop(loop_);
    if (stream_)
        pw_stream_destroy(stream_);
    if (registry_)
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    if (core_)
        pw_core_disconnect(core_);
    if (context_)
        pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

// Takes over the descriptor, also on failure. It is closed here while no context exists to take
// it; from then on pw_context_connect_fd() sees to it.
bool PipeWireStream::open(int fd, uint32_t node, std::string& cause) {
    ensurePipeWire();
    node_ = node;
    loop_ = pw_thread_loop_new("tavi-pipewire", nullptr);
    if (!loop_) {
        close(fd);
        cause = "cannot create a PipeWire loop";
        return false;
    }
    // Once the loop's thread runs, its objects may be used from other threads only under this
    // lock.
    pw_thread_loop_lock(loop_);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    core_ = context_ ? pw_context_connect_fd(context_, fd, nullptr, 0) : nullptr;
    if (!context_)
        close(fd);
    if (core_)
        connectStream(node);
    bool started = core_ && stream_ && pw_thread_loop_start(loop_) == 0;
    pw_thread_loop_unlock(loop_);
    // What was created so far is left to the destructor.
    if (!started) {
        cause = "cannot connect to PipeWire through the portal's descriptor";
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits with the loop unlocked, since the callbacks need the loop to reach a format. ended_ is
    // tested once more because the stream may have ended after a format was agreed, which
    // satisfies the wait as well.
    if (!formatChanged_.wait_for(lock, kFormatTimeout, [this] { return formatAgreed_ || ended_; }) || ended_) {
        cause = ended_ ? "the screen-cast stream failed before its first picture"
                       : "the screen-cast stream agreed no picture format";
        return false;
    }
    return true;
}

void PipeWireStream::size(int& width, int& height) const {
    std::lock_guard<std::mutex> lock(mutex_);
    width = width_;
    height = height_;
}

void PipeWireStream::connectStream(uint32_t node) {
    // PipeWire keeps a pointer to each event table and does not copy it, so the three tables are
    // static and outlive this call.
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = &PipeWireStream::onCoreError;
        return events;
    }();
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global_remove = &PipeWireStream::onGlobalRemoved;
        return events;
    }();
    static const pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = &PipeWireStream::onStateChanged;
        events.param_changed = &PipeWireStream::onParamChanged;
        events.process = &PipeWireStream::onProcess;
        return events;
    }();
    // Reports errors of the connection as a whole, which need not show up as a state of the
    // stream.
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    // The node's removal is the surest sign that the desktop ended the cast.
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    stream_ = pw_stream_new(core_, "tavi-screen",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                              PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!stream_)
        return;
    // Added before the stream connects, so that no state change is missed.
    pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[] = {formatOffer(builder)};
    // Never relinked to another node: a capture of something else is worse
    // than an ended one.
    auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                              PW_STREAM_FLAG_DONT_RECONNECT);
    // A null stream_ is how open() learns that this failed.
    if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, node, flags, params, 1) < 0) {
        pw_stream_destroy(stream_);
        stream_ = nullptr;
    }
}

void PipeWireStream::onStateChanged(void* self, pw_stream_state old, pw_stream_state state, const char* error) {
    auto* stream = static_cast<PipeWireStream*>(self);
    trace(kTraceDebug, "pipewire", "stream %s -> %s", pw_stream_state_as_string(old), pw_stream_state_as_string(state));
    // UNCONNECTED is also the state a stream starts in, so it counts as an end only when another
    // state came before.
    if (state == PW_STREAM_STATE_ERROR)
        stream->end(error ? error : "stream error");
    else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED)
        stream->end("stream disconnected");
}

void PipeWireStream::onParamChanged(void* self, uint32_t id, const spa_pod* param) {
    // A null param means that the format was cleared; the last size and format are then kept.
    if (id == SPA_PARAM_Format && param)
        static_cast<PipeWireStream*>(self)->adoptFormat(param);
}

void PipeWireStream::onProcess(void* self) { static_cast<PipeWireStream*>(self)->takeBuffers(); }

void PipeWireStream::onCoreError(void* self, uint32_t id, int, int res, const char* message) {
    trace(kTraceWarning, "pipewire", "error on %u: %s (%d)", id, message ? message : "", res);
    // Errors on other objects are only traced; one on the core means that the connection itself
    // failed.
    if (id == PW_ID_CORE)
        static_cast<PipeWireStream*>(self)->end(message ? message : "connection lost");
}

void PipeWireStream::onGlobalRemoved(void* self, uint32_t id) {
    auto* stream = static_cast<PipeWireStream*>(self);
    // The registry reports the removal of every object in the graph, not just of the captured
    // node.
    if (id != stream->node_)
        return;
    // Set first, so that it already holds when end() wakes a waiter.
    stream->nodeGone_ = true;
    stream->end("the screen-cast node is gone");
}

void PipeWireStream::adoptFormat(const spa_pod* param) {
    uint32_t mediaType = 0, mediaSubtype = 0;
    spa_video_info_raw raw{};
    PixelFormat format = PixelFormat::BGRx;
    // A format that cannot be read is traced but does not end the stream. An open() still waiting
    // then runs into its timeout, unless a readable format follows.
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &raw) < 0 ||
        !pixelFormatOf(raw.format, format) || raw.size.width == 0 || raw.size.height == 0) {
        trace(kTraceError, "pipewire", "the desktop offers no picture format we read");
        return;
    }
    {
        // open() and size() read these fields from other threads.
        std::lock_guard<std::mutex> lock(mutex_);
        width_ = static_cast<int>(raw.size.width);
        height_ = static_cast<int>(raw.size.height);
        format_ = format;
        formatAgreed_ = true;
    }
    formatChanged_.notify_all();
    trace(kTraceInfo, "pipewire", "picture %ux%u %s", raw.size.width, raw.size.height,
          spa_debug_type_find_short_name(spa_type_video_format, raw.format));
    // The buffer and metadata requests are the answer to an agreed format, so they are sent again
    // whenever it changes.
    askForBuffers();
}

void PipeWireStream::askForBuffers() {
    // All five pods below are built into this storage, so it has to grow if the list outgrows it.
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const int region = sizeof(spa_meta_region);
    // Asks for memory the CPU can map, as a file descriptor or a pointer, because the pictures are
    // copied row by row. Damage may take 1 to 16 regions, and the pointer bitmap 1 x 1 to 1024 x
    // 1024 pixels.
    const spa_pod* params[] = {
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(kBuffers, kLeastBuffers, kMostBuffers), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)))),
        metaOffer(builder, SPA_META_Header, sizeof(spa_meta_header)),
        metaOffer(builder, SPA_META_VideoCrop, region),
        metaRangeOffer(builder, SPA_META_VideoDamage, region * kDamageAreas, region, region * kDamageAreas),
        metaRangeOffer(builder, SPA_META_Cursor, cursorMetaSize(kCursorDefaultSize, kCursorDefaultSize),
                       cursorMetaSize(1, 1), cursorMetaSize(kCursorMaxSize, kCursorMaxSize)),
    };
    pw_stream_update_params(stream_, params, sizeof params / sizeof params[0]);
}

void PipeWireStream::takeBuffers() {
    int width = 0, height = 0;
    PixelFormat format;
    {
        // Copied out, so that the lock is not held while pictures are read and copied.
        std::lock_guard<std::mutex> lock(mutex_);
        width = width_;
        height = height_;
        format = format_;
    }
    // Everything queued now, oldest first: only the newest picture is
    // copied, the older ones still count for damage and the pointer.
    std::vector<pw_buffer*> buffers;
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream_))
        buffers.push_back(buffer);
    std::vector<BufferContents> contents;
    contents.reserve(buffers.size());
    for (pw_buffer* buffer : buffers)
        contents.push_back(SpaBufferReader::read(buffer->buffer, width, height));
    // The index of the last intact picture; it stays -1 when there is none, and the merging below
    // then does nothing.
    int newest = -1;
    for (size_t i = 0; i < contents.size(); ++i)
        if (!contents[i].corrupted && contents[i].hasPicture)
            newest = static_cast<int>(i);
    // With pictures in three buffers, the third is posted with the damage of all three. Without
    // this, what changed only in the first two would be missing from the reported damage.
    for (int i = 0; i < newest; ++i)
        if (contents[i].hasPicture) {
            contents[newest].wholeDamage |= contents[i].wholeDamage;
            contents[newest].damage.insert(contents[newest].damage.end(), contents[i].damage.begin(),
                                           contents[i].damage.end());
            // Keeps post() from copying this picture, while the pointer update in the same buffer
            // still goes through, in order.
            contents[i].hasPicture = false;
        }
    for (const BufferContents& c : contents) {
        if (c.corrupted)
            trace(kTraceDetail, "pipewire", "dropped a buffer flagged corrupted");
        mailbox_.post(c, format);
    }
    // Returned only after the posts, because the contents point at pixels in these buffers and the
    // desktop may draw into them again once it has them back.
    for (pw_buffer* buffer : buffers)
        pw_stream_queue_buffer(stream_, buffer);
}

void PipeWireStream::end(const char* why) {
    // Several callbacks can report the same loss, such as a removed node followed by a disconnect;
    // only the first reason is traced.
    if (ended_.exchange(true))
        return;
    trace(kTraceWarning, "pipewire", "screen-cast stream ended: %s", why);
    { std::lock_guard<std::mutex> lock(mutex_); }  // a waiter between its check and its sleep still wakes
    // Wakes an open() still waiting for a format, which then fails at once without sitting out its
    // timeout.
    formatChanged_.notify_all();
}

}  // namespace streamer
