// The library's one way of reporting: lines go to the trace function the
// host installed with set_streamer_tracefun, and are dropped before that.
// Any thread, before and after the trace function is installed.
#pragma once

#include "StreamerIntf.h"

#include <string>

namespace streamer {

enum TraceLevel : unsigned int {
    kTraceError = 2,
    kTraceWarning = 3,
    kTraceInfo = 4,
    kTraceDebug = 5,
    kTraceDetail = 6,
};

void installTraceFun(StreamerTraceFun fun);
// Sends FFmpeg's own messages through the trace function too.
void routeFfmpegLog();

// printf-style; source names the emitting part ("capture", "encoder", ...).
void trace(unsigned int level, const char* source, const char* format, ...) __attribute__((format(printf, 3, 4)));

// FFmpeg's text for an error code, for trace lines.
std::string avErrorText(int err);

}  // namespace streamer
