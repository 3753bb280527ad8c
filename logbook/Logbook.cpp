// The library's C entry points.
#include "Logbook.h"

#include "LogModule.h"
#include "TraceLine.h"

#include <cstdarg>

// C callers reach the one LogModule through these functions, and each catches every exception so
// that none unwinds into C code. A line's level is checked before any formatting, so a
// filtered-out one costs no text work; a line that passes is built in a TraceLine on the caller's
// stack and then queued.
int logModuleInitByConfigFile(const char* configFile, const char* module) {
    try {
        return LogModule::instance().configure(configFile, module);
    } catch (...) {
        return -1;
    }
}

int trace(int level, const char* format, ...) {
    if (format == nullptr)
        return -1;
    try {
        auto& module = LogModule::instance();
        if (!module.isEnabled(level))
            return 0;
        TraceLine line;
        va_list args;
        va_start(args, format);
        line.format(format, args);
        va_end(args);
        module.write(level, line.text());
        return 0;
    } catch (...) {
        return -1;  // a trace never fails in a way its caller has to handle
    }
}

void trace_fun(unsigned int level, const char* source, char* text) {
    if (text == nullptr)
        return;
    try {
        auto& module = LogModule::instance();
        // Clamped while still unsigned, so a huge value becomes 6 instead of a negative int.
        const int traceLevel = level > 6 ? 6 : static_cast<int>(level);
        if (!module.isEnabled(traceLevel))
            return;
        TraceLine line;
        line.compose(source, text);
        module.write(traceLevel, line.text());
    } catch (...) {
    }
}

void logFlush(void) {
    try {
        LogModule::instance().flush();
    } catch (...) {
    }
}
