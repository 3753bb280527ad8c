#include "TraceLog.h"

#include "StreamerIntf.h"

TraceLog::TraceLog() {
    set_streamer_tracefun([this](unsigned int, const char* source, char* text) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::string(source) + ": " + text);
    });
}

TraceLog::~TraceLog() { set_streamer_tracefun(nullptr); }

bool TraceLog::contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> TraceLog::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}
