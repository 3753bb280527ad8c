// The trace library: one line per call, routed and filtered by the
// log4cplus properties file given to logModuleInitByConfigFile.
//
// Levels: 1-2 error, 3 warning, 4 info, 5 debug, 6 trace.
// Besides the printf conversions, formats understand %@ (a pointer, printed
// as %p). Calls are safe from any thread and never block for long: the
// lines are written by a worker thread of the library.
#pragma once

#if defined(LOGBOOK_BUILD)
#define LOGBOOK_API __attribute__((visibility("default")))
#else
#define LOGBOOK_API
#endif

extern "C" {

// Reads the properties file; module is the logger's name. Without a readable
// file, errors and warnings go to stderr. Returns 0, or -1 when the file could
// not be read (the fallback is then in force). Calling it again with the same
// file and module keeps the running set-up; other arguments replace it.
// Before the first call, errors and warnings go to stderr.
LOGBOOK_API int logModuleInitByConfigFile(const char* configFile, const char* module);

// Formats printf-style into a bounded line (longer than 4095 bytes it is cut)
// and logs it; a trailing line feed is dropped, the layout ends the line.
// Returns 0, or -1 for a null format.
LOGBOOK_API int trace(int level, const char* format, ...);

// The media library's entry, handed to it through set_streamer_tracefun:
//   level   as for trace (values above 6 count as 6);
//   source  names the emitting part of the media library ("capture",
//           "encoder", ...) and becomes the line's prefix "source: "; null or
//           empty for none;
//   text    the already formatted line, NUL-terminated, owned by the caller
//           and only read during the call (it is not a format).
LOGBOOK_API void trace_fun(unsigned int level, const char* source, char* text);

// Waits until every line traced so far has been written out.
LOGBOOK_API void logFlush(void);
}
