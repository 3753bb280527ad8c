#include "EventLog.h"

#include <QJsonDocument>

EventLog::EventLog(std::FILE* out) : out_(out) {}

void EventLog::write(const QString& event, QJsonObject fields) {
    fields.insert(QStringLiteral("event"), event);
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out_);
    std::fputc('\n', out_);
    // A test waits for the line; buffering would hold it back.
    std::fflush(out_);
}
