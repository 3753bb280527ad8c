// Notices a stream that ended without the engine asking: the media library
// gave up by itself (an encoder that would not open again, a capture that
// the desktop ended) and now says it does not stream. The library tells
// nobody, so while a call streams a thread of its own asks it twice a
// second, and reports the end once.
#pragma once

#include "SerializedStreamer.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class StreamWatch {
public:
    // ended runs on the watch's thread.
    StreamWatch(SerializedStreamer& streamer, std::function<void()> ended);
    ~StreamWatch();
    StreamWatch(const StreamWatch&) = delete;
    StreamWatch& operator=(const StreamWatch&) = delete;

    // A stream has just started.
    void watch();
    // The engine is about to stop the stream itself; once this returns no
    // end is reported until the next watch.
    void unwatch();

private:
    void run();

    SerializedStreamer& streamer_;
    const std::function<void()> ended_;
    std::mutex lock_;  // held while the stream is asked
    std::condition_variable wakeUp_;
    bool watching_ = false;
    bool quitting_ = false;
    std::thread thread_;
};
