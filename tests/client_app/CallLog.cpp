/*
 * Guards one list of lines with a mutex. lines() returns a copy, so the reader needs no lock
 * afterwards.
 */
#include "CallLog.h"

void CallLog::add(const QString& line) {
    std::lock_guard<std::mutex> lock(lock_);
    lines_ << line;
}

QStringList CallLog::lines() const {
    std::lock_guard<std::mutex> lock(lock_);
    return lines_;
}

void CallLog::clear() {
    std::lock_guard<std::mutex> lock(lock_);
    lines_.clear();
}
