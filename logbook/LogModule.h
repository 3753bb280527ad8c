// The process-wide state of the trace library: the log4cplus set-up and the
// logger that receives the lines.
#pragma once

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include "LineQueue.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>

class LogModule {
public:
    static LogModule& instance();

    // Routes the lines of module as the properties file says, or, when the
    // file cannot be read, errors and warnings to stderr. Returns 0 or -1.
    // Waits until the lines traced before have been written; other threads
    // go on tracing meanwhile.
    int configure(const char* configFile, const char* module);
    bool isEnabled(int level) const;
    // Queues a line of a level that isEnabled lets through.
    void write(int level, const char* text);
    // Waits until every line handed over so far has been written.
    void flush();

private:
    LogModule();

    static void useStderrFallback();
    void rememberEnabledLevels(const log4cplus::Logger& logger);

    log4cplus::Initializer initializer_;
    LineQueue queue_;  // after the initializer: emptied before log4cplus shuts down
    // Shared by writers, exclusive only while the logger changes: never held
    // while anything is written.
    mutable std::shared_mutex lock_;
    log4cplus::Logger logger_;
    // One configuration change at a time; guards the configured* members.
    std::mutex configuring_;
    std::string configuredFile_;
    std::string configuredModule_;
    bool configuredFromFile_ = false;
    // The highest trace level the logger lets through, kept apart from
    // log4cplus so that a filtered-out line costs one atomic load, and so
    // that writers never read the levels that a configuration change sets.
    std::atomic<int> highestEnabledLevel_{0};
};
