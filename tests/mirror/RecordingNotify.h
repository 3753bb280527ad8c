// The client's side of the engine as a test sees it: every call end,
// full-screen change and silence of the link, for the test thread to wait on,
// and the media library's last failure.
#pragma once

#include "StewardIntf.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

struct Notice {
    std::string kind;  // "end", "update", "silent" or "none" after a time-out
    int value = 0;     // the reason, or 1/0 for full screen or silence on/off
};

class RecordingNotify : public StewardNotify {
public:
    void onServerDetected(const _ServerInfo*) override {}
    void onCallEnd(const Reason& reason) override { record({"end", reason}); }
    void onCallUpdate(bool fullscreen) override { record({"update", fullscreen ? 1 : 0}); }
    void onLinkSilent(bool silent) override { record({"silent", silent ? 1 : 0}); }
    // Kept apart: it comes before the end it explains.
    void onMediaFailure(const char* why) override {
        std::lock_guard<std::mutex> lock(lock_);
        mediaFailure_ = why ? why : "";
    }

    std::string mediaFailure() {
        std::lock_guard<std::mutex> lock(lock_);
        return mediaFailure_;
    }

    Notice next(int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(lock_);
        if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !notices_.empty(); }))
            return {"none"};
        Notice notice = notices_.front();
        notices_.pop_front();
        return notice;
    }

private:
    void record(Notice notice) {
        std::lock_guard<std::mutex> lock(lock_);
        notices_.push_back(notice);
        arrived_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Notice> notices_;
    std::string mediaFailure_;
};
