/*
 * Publishes a PipeWire video stream and feeds it from a thread loop. Once the stream is connected,
 * its callbacks record the node id, answer the agreed format with buffer sizes and count the
 * buffers; a timer then triggers the stream, and each trigger leads to onProcess filling one
 * buffer. The PipeWire objects belong to the loop, while node_ and buffers_ are shared with the
 * test's thread under mutex_.
 */
#include "WindowCastSource.h"

#include <spa/param/video/format-utils.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr auto kNodeTimeout = std::chrono::seconds(10);
// 50 ms, so 20 pictures a second.
constexpr uint64_t kFrameIntervalNs = 50'000'000;

}  // namespace

WindowCastSource::WindowCastSource(int width, int height, uint32_t xrgb, int preferredBuffers)
    : width_(width), height_(height), xrgb_(xrgb), preferredBuffers_(preferredBuffers) {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("test-window-cast", nullptr);
    // Held until the setup is complete, so the loop's thread, once started, runs no callback on a
    // half-built object.
    pw_thread_loop_lock(loop_);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    core_ = pw_context_connect(context_, nullptr, 0);
    // Without a PipeWire to connect to, the stream and timer stay null; the loop still starts, and
    // node() gives 0 after its timeout.
    if (core_) {
        stream_ =
            pw_stream_new(core_, "test window",
                          pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                            PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        // Static because the listener keeps a pointer to this table rather than a copy, so it must
        // outlive the constructor.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &WindowCastSource::onStateChanged;
            e.param_changed = &WindowCastSource::onParamChanged;
            e.add_buffer = &WindowCastSource::onAddBuffer;
            e.process = &WindowCastSource::onProcess;
            return e;
        }();
        // Listening starts before connecting, so that no state change is missed.
        pw_stream_add_listener(stream_, &listener_, &events, this);
        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle size{uint32_t(width_), uint32_t(height_)};
        // A rate of 0/1 means variable: the timer sets the pace, not the format.
        spa_fraction rate{0, 1};
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
        // As a driver the stream starts each cycle itself, through onTimer. Mapped buffers give
        // onProcess a plain pointer to write to.
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1);
        timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), &WindowCastSource::onTimer, this);
        // The first tick comes after 1 ns, because a time of zero would disarm the timer instead
        // of firing it at once.
        timespec first{0, 1}, interval{0, long(kFrameIntervalNs)};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &first, &interval, false);
    }
    pw_thread_loop_start(loop_);
    pw_thread_loop_unlock(loop_);
}

WindowCastSource::~WindowCastSource() {
    // Stopping joins the loop's thread, so no callback can run while its objects are taken down.
    // They then go in the reverse of the order they were made, the loop last because the timer and
    // context depend on it.
    pw_thread_loop_stop(loop_);
    if (timer_)
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), timer_);
    if (stream_)
        pw_stream_destroy(stream_);
    if (core_)
        pw_core_disconnect(core_);
    pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

// Blocks the caller until onStateChanged stores an id, or for ten seconds at most.
uint32_t WindowCastSource::node() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kNodeTimeout, [this] { return node_ != 0; });
    return node_;
}

int WindowCastSource::connectToPipeWire() {
    // PipeWire's own directory wins over the general one: with just XDG_RUNTIME_DIR=/run/user/1000
    // the socket is /run/user/1000/pipewire-0.
    const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!dir)
        dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir)
        return -1;
    const std::string path = std::string(dir) + "/pipewire-0";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path would leave no room for the terminator; this check is what lets
    // strcpy fit.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

int WindowCastSource::buffers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_;
}

void WindowCastSource::onAddBuffer(void* self, pw_buffer*) {
    auto* source = static_cast<WindowCastSource*>(self);
    std::lock_guard<std::mutex> lock(source->mutex_);
    // Counts additions alone, so buffers given again after a new negotiation would add to the
    // total.
    ++source->buffers_;
}

void WindowCastSource::onStateChanged(void* self, pw_stream_state, pw_stream_state state, const char*) {
    auto* source = static_cast<WindowCastSource*>(self);
    // The node has its id by the time the stream is paused or streaming; earlier states and errors
    // are passed over. Going back and forth between the two just stores the id again.
    if (state != PW_STREAM_STATE_PAUSED && state != PW_STREAM_STATE_STREAMING)
        return;
    std::lock_guard<std::mutex> lock(source->mutex_);
    source->node_ = pw_stream_get_node_id(source->stream_);
    source->changed_.notify_all();
}

// Shared-memory buffers of whole pictures, as the desktop's portals give.
void WindowCastSource::onParamChanged(void* self, uint32_t id, const spa_pod* param) {
    auto* source = static_cast<WindowCastSource*>(self);
    // A null param means the format was cleared, which leaves no buffers to describe.
    if (id != SPA_PARAM_Format || !param)
        return;
    // BGRx takes 4 bytes a pixel: 640 x 360 gives a stride of 2560 and a buffer of 921,600 bytes.
    const int stride = source->width_ * 4;
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(source->preferredBuffers_, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * source->height_), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(source->stream_, &buffers, 1);
}

void WindowCastSource::onTimer(void* self, uint64_t) {
    // Refused until the stream runs: the next tick tries again.
    pw_stream_trigger_process(static_cast<WindowCastSource*>(self)->stream_);
}

void WindowCastSource::onProcess(void* self) {
    auto* source = static_cast<WindowCastSource*>(self);
    pw_buffer* buffer = pw_stream_dequeue_buffer(source->stream_);
    // No buffer is free while the consumer holds them all; this picture is then left out.
    if (!buffer)
        return;
    spa_data& data = buffer->buffer->datas[0];
    const int stride = source->width_ * 4;
    // A buffer that is unmapped or too small is left unwritten but still queued below, since one
    // never given back would be lost to the stream.
    if (data.data && data.maxsize >= uint32_t(stride * source->height_)) {
        auto* pixels = static_cast<uint32_t*>(data.data);
        // On a little-endian machine 0x00RRGGBB lies in memory as B, G, R, x, which is the BGRx
        // the stream offers.
        std::fill(pixels, pixels + source->width_ * source->height_, source->xrgb_);
        // The chunk tells the consumer which part of the buffer holds the picture, so it is set
        // for each one.
        data.chunk->offset = 0;
        data.chunk->stride = stride;
        data.chunk->size = uint32_t(stride * source->height_);
    }
    pw_stream_queue_buffer(source->stream_, buffer);
}
