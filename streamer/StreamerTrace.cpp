#include "StreamerTrace.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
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

}  // namespace

void installTraceFun(StreamerTraceFun fun) {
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
