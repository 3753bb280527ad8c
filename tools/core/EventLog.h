#pragma once

#include <QJsonObject>
#include <cstdio>

// Writes one JSON object per line for every event, so that a test driving the
// emulator can follow it line by line. Used from the GUI thread only.
class EventLog {
public:
    explicit EventLog(std::FILE* out = stdout);

    void write(const QString& event, QJsonObject fields = {});

private:
    std::FILE* out_;
};
