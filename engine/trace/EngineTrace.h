// Every engine trace line starts with "file:line (function) ", the file by
// its name alone: a log names no directory of the machine that built it.
//
// Some lines are read by programs, not only by people: the tests find the
// engine's lines by their text (tests/cm through their own trace function,
// tests/engine_boundary and the client's program test in the log file). A
// line whose text such a reader relies on says so where it is traced; change
// its text and the reader with it.
#pragma once

#include "Logbook.h"
#include "RepeatedLine.h"

// The trace library's scale, as the engine uses it.
enum EngineTraceLevel : int {
    kTraceError = 2,    // failures: socket errors, failed connects, undecodable messages
    kTraceWarning = 3,  // a request that is redundant ("already login.")
    kTraceInfo = 4,     // milestones: each public operation, each callback with its result
    kTraceDebug = 5,    // progress: receivers detected, connects, bytes sent, thread start and stop
    kTraceDetail = 6,   // per-read byte counts
};

#define ENGINE_TRACE(level, function, format, ...) \
    ::trace((level), "%s:%d (%s) " format, __FILE_NAME__, __LINE__, (function), ##__VA_ARGS__)

// ENGINE_TRACE for a line that the network can repeat at will: the first one
// as it is, then at most one per RepeatedLine::kInterval, ending in how many
// were left out (see RepeatedLine). Each use counts on its own.
#define ENGINE_TRACE_REPEATED(level, function, format, ...)                                                          \
    do {                                                                                                             \
        static ::RepeatedLine repeated_;                                                                             \
        unsigned long leftOut_ = 0;                                                                                  \
        if (!repeated_.admit(leftOut_))                                                                              \
            break;                                                                                                   \
        if (leftOut_ == 0)                                                                                           \
            ENGINE_TRACE(level, function, format, ##__VA_ARGS__);                                                    \
        else                                                                                                         \
            ENGINE_TRACE(level, function, format " (and %lu more like it since the last one logged)", ##__VA_ARGS__, \
                         leftOut_);                                                                                  \
    } while (0)
