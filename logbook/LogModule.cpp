#include "LogModule.h"

#include <log4cplus/configurator.h>
#include <log4cplus/consoleappender.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>

namespace {

log4cplus::LogLevel toLog4cplus(int level) {
    if (level <= 2)
        return log4cplus::ERROR_LOG_LEVEL;
    switch (level) {
        case 3: return log4cplus::WARN_LOG_LEVEL;
        case 4: return log4cplus::INFO_LOG_LEVEL;
        case 5: return log4cplus::DEBUG_LOG_LEVEL;
        default: return log4cplus::TRACE_LOG_LEVEL;
    }
}

bool isReadable(const std::string& path) {
    std::ifstream file(path);
    return file.good();
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}

// The log holds receiver names and addresses: its files are the owner's
// alone, whatever the umask they were opened under. Files created later (a
// rolling file's next one) follow the program's umask, which the client
// sets to owner-only itself.
void keepLogFilesPrivate(const std::string& configFile) {
    const log4cplus::helpers::Properties appenders =
        log4cplus::helpers::Properties(configFile).getPropertySubset("log4cplus.appender.");
    for (const log4cplus::tstring& key : appenders.propertyNames()) {
        const std::string suffix = ".File";
        if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            chmod(appenders.getProperty(key).c_str(), S_IRUSR | S_IWUSR);
    }
}

}  // namespace

LogModule& LogModule::instance() {
    static LogModule module;
    return module;
}

LogModule::LogModule() : logger_(log4cplus::Logger::getRoot()) {
    useStderrFallback();
    rememberEnabledLevels(logger_);
}

int LogModule::configure(const char* configFile, const char* module) {
    const std::string file = configFile ? configFile : "";
    const std::string name = module ? module : "";
    std::lock_guard<std::mutex> configuring(configuring_);
    const bool readable = !file.empty() && isReadable(file);
    // The same relative name read from another working directory is another file.
    const std::string identity = readable ? absolutePath(file) : file;
    if (readable && configuredFromFile_ && identity == configuredFile_ && name == configuredModule_)
        return 0;  // a repeated initialisation keeps the running set-up
    configuredFile_ = identity;
    configuredModule_ = name;
    configuredFromFile_ = readable;

    // The appenders change on the writer between two lines: lines traced so
    // far go out through the set-up they were traced under, later ones
    // through the new one, and none meets a half-built set of appenders. A
    // writer stalled on the old set-up holds up this call only.
    const log4cplus::Logger logger = name.empty() ? log4cplus::Logger::getRoot() : log4cplus::Logger::getInstance(name);
    std::future<void> changed;
    {
        std::unique_lock<std::shared_mutex> guard(lock_);
        logger_ = logger;
        changed = queue_.runInOrder([this, logger, file, readable] {
            log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
            if (readable) {
                log4cplus::PropertyConfigurator::doConfigure(file);
                keepLogFilesPrivate(file);
            } else
                useStderrFallback();
            rememberEnabledLevels(logger);
        });
    }
    changed.get();
    return readable ? 0 : -1;
}

bool LogModule::isEnabled(int level) const {
    // Levels past 6 count as 6, like every level above the scale's end.
    return std::min(level, 6) <= highestEnabledLevel_.load(std::memory_order_relaxed);
}

void LogModule::rememberEnabledLevels(const log4cplus::Logger& logger) {
    int highest = 0;
    for (int level = 1; level <= 6; ++level)
        if (logger.isEnabledFor(toLog4cplus(level)))
            highest = level;
    highestEnabledLevel_.store(highest, std::memory_order_relaxed);
}

void LogModule::write(int level, const char* text) {
    std::shared_lock<std::shared_mutex> guard(lock_);
    queue_.push(logger_,
                log4cplus::spi::InternalLoggingEvent(logger_.getName(), toLog4cplus(level), text, nullptr, -1));
}

void LogModule::flush() { queue_.flush(); }

void LogModule::useStderrFallback() {
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(true, true));
    console->setLayout(std::make_unique<log4cplus::PatternLayout>("%-5p %c: %m%n"));
    auto root = log4cplus::Logger::getRoot();
    root.addAppender(console);
    root.setLogLevel(log4cplus::WARN_LOG_LEVEL);
}
