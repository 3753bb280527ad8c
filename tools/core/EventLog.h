#pragma once

#include <QJsonObject>
#include <cstdio>

// Writes one line for every event: a JSON object, so that a test driving the
// emulator can follow it line by line, or plain "event key=value ..." text
// for a person reading a receiver's log (values in JSON notation, so that a
// sender's text can never start a line of its own). Used from the GUI thread
// only.
class EventLog {
public:
    enum class Style { Json, Plain };

    explicit EventLog(std::FILE* out = stdout, Style style = Style::Json);

    void write(const QString& event, QJsonObject fields = {});

private:
    QByteArray jsonLine(const QString& event, QJsonObject fields) const;
    QByteArray plainLine(const QString& event, const QJsonObject& fields) const;

    std::FILE* out_;
    Style style_;
};
