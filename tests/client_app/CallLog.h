// The calls a stand-in engine saw, one line each, written by whichever
// thread calls the engine and read by the test.
#pragma once

#include <QStringList>

#include <mutex>

class CallLog {
public:
    void add(const QString& line);
    QStringList lines() const;
    void clear();

private:
    mutable std::mutex lock_;
    QStringList lines_;
};
