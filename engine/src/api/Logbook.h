// The trace library: one line per call, routed and filtered by the
// log4cplus properties file given to logModuleInitByConfigFile.
//
// Levels: 1-2 error, 3 warning, 4 info, 5 debug, 6 trace.
// Besides the printf conversions, formats understand %@ (a pointer).
// Calls are safe from any thread and never block for long.
#pragma once

#if defined(LOGBOOK_BUILD)
#define LOGBOOK_API __attribute__((visibility("default")))
#else
#define LOGBOOK_API
#endif

extern "C" {

// Reads the properties file; module is the logger's name. Without a readable
// file, errors and warnings go to stderr. Returns 0, or -1 when the file could
// not be read (the fallback is then in force).
LOGBOOK_API int logModuleInitByConfigFile(const char* configFile, const char* module);

// Formats printf-style into a bounded line (a longer line is cut) and logs it.
LOGBOOK_API int trace(int level, const char* format, ...);

// The media library's entry: level as for trace; source names the emitting
// part of the media library and becomes the line's prefix; text is the
// already formatted line.
LOGBOOK_API void trace_fun(unsigned int level, const char* source, char* text);
}
