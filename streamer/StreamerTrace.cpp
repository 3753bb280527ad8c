/*
 * Formats messages into fixed buffers and hands them to one replaceable function that all threads
 * share. The library's own lines and FFmpeg's log callback each take a counted reference to that
 * function under the mutex, then call it with the mutex released. With no function installed, both
 * return before formatting.
 */
#include "StreamerTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace streamer {
namespace {

// Shared so a line being written on one thread survives the host replacing
// the function on another.
std::mutex traceMutex;
std::shared_ptr<const StreamerTraceFun> traceFun;

std::shared_ptr<const StreamerTraceFun> currentTraceFun() {
    std::lock_guard<std::mutex> lock(traceMutex);
    return traceFun;
}

unsigned int levelOfAvLog(int level) {
    // FFmpeg's numbers fall as severity rises, so each test also takes everything worse:
    // AV_LOG_FATAL (8) is below AV_LOG_ERROR (16) and becomes kTraceError.
    if (level <= AV_LOG_ERROR)
        return kTraceError;
    if (level <= AV_LOG_WARNING)
        return kTraceWarning;
    return level <= AV_LOG_INFO ? kTraceDebug : kTraceDetail;
}

// FFmpeg's own messages (encoder statistics, muxer warnings) join our lines
// instead of going to stderr.
void forwardAvLog(void* object, int level, const char* format, va_list args) {
    if (level > AV_LOG_INFO)
        return;
    auto fun = currentTraceFun();
    if (!fun)
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(object, level, format, args, line, sizeof line, &printPrefix);
    size_t length = std::strlen(line);
    // FFmpeg ends its messages with a newline; one that is nothing else becomes empty and is
    // dropped.
    while (length > 0 && line[length - 1] == '\n')
        line[--length] = '\0';
    if (length > 0)
        (*fun)(levelOfAvLog(level), "ffmpeg", line);
}

}  // namespace

void routeFfmpegLog() { av_log_set_callback(&forwardAvLog); }

void installTraceFun(StreamerTraceFun fun) {
    // An empty function is stored as a null pointer, so the callers' single null test covers it.
    auto installed = fun ? std::make_shared<const StreamerTraceFun>(std::move(fun)) : nullptr;
    std::lock_guard<std::mutex> lock(traceMutex);
    traceFun = std::move(installed);
}

void trace(unsigned int level, const char* source, const char* format, ...) {
    auto fun = currentTraceFun();
    if (!fun)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut, still with its terminating zero.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    (*fun)(level, source, line);
}

std::string avErrorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(err, text, sizeof text);
    return text;
}

}  // namespace streamer
