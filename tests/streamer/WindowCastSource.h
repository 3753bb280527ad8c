// A stand-in for the stream a desktop casts of one window: a PipeWire video
// source of the window's size in one colour, on the session's PipeWire
// (PIPEWIRE_RUNTIME_DIR), driven at 20 pictures a second on a loop of its
// own. The scripted portal hands out its node and a connection to the same
// PipeWire, as a desktop's portal would.
#pragma once

#include <pipewire/pipewire.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

class WindowCastSource {
public:
    // preferredBuffers: how many buffers it asks for, taking from 2 to 8.
    WindowCastSource(int width, int height, uint32_t xrgb, int preferredBuffers = 4);
    ~WindowCastSource();
    WindowCastSource(const WindowCastSource&) = delete;
    WindowCastSource& operator=(const WindowCastSource&) = delete;

    // The node's id, once PipeWire has it (waits a few seconds); 0 if not.
    uint32_t node();
    // A new connection to the session's PipeWire, owned by the caller; -1
    // when there is none.
    static int connectToPipeWire();
    // How many buffers the stream was given.
    int buffers();

private:
    static void onStateChanged(void* self, pw_stream_state old, pw_stream_state state, const char* error);
    static void onParamChanged(void* self, uint32_t id, const spa_pod* param);
    static void onAddBuffer(void* self, pw_buffer* buffer);
    static void onProcess(void* self);
    static void onTimer(void* self, uint64_t expirations);

    int width_, height_;
    uint32_t xrgb_;
    int preferredBuffers_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_source* timer_ = nullptr;
    spa_hook listener_{};

    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t node_ = 0;
    int buffers_ = 0;
};
