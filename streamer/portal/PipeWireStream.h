// Receives a screen-cast node's pictures through libpipewire on a thread
// loop of its own, over the connection the portal opened: agrees a 32-bit
// format with shared-memory buffers and the header, crop, damage and cursor
// metadata, and posts each newest buffer to a mailbox.
#pragma once

#include "CapturedFrame.h"
#include "portal/PictureMailbox.h"

#include <pipewire/pipewire.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace streamer {

class PipeWireStream {
public:
    explicit PipeWireStream(PictureMailbox& mailbox);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Takes the descriptor over and connects to the node; returns once a
    // format is agreed. False, with the cause, when none is within a few
    // seconds or the connection fails.
    bool open(int fd, uint32_t node, std::string& cause);
    // The agreed picture size.
    void size(int& width, int& height) const;
    // True once the node is gone or the stream failed.
    bool ended() const { return ended_; }
    // True once the desktop took the node away (not a failure of ours).
    bool nodeGone() const { return nodeGone_; }

private:
    static void onStateChanged(void* self, pw_stream_state old, pw_stream_state state, const char* error);
    static void onParamChanged(void* self, uint32_t id, const spa_pod* param);
    static void onProcess(void* self);
    static void onCoreError(void* self, uint32_t id, int seq, int res, const char* message);
    static void onGlobalRemoved(void* self, uint32_t id);

    void connectStream(uint32_t node);
    void adoptFormat(const spa_pod* param);
    void askForBuffers();
    void takeBuffers();
    void end(const char* why);

    PictureMailbox& mailbox_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    spa_hook streamListener_{};
    uint32_t node_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable formatChanged_;
    bool formatAgreed_ = false;
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::BGRx;
    std::atomic<bool> ended_{false};
    std::atomic<bool> nodeGone_{false};
};

}  // namespace streamer
