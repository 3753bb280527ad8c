/*
 * Builds one line for an event, as a JSON object or plain text, then writes and flushes it. Both
 * styles leave the escaping of values to Qt's JSON writer.
 */
#include "EventLog.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QByteArray jsonText(const QJsonValue& value) {
    // QJsonDocument takes an object or array at its top, so a bare value is wrapped in an array
    // first: 5 becomes [5], then 5 again.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);  // without the brackets
}

}  // namespace

EventLog::EventLog(std::FILE* out, Style style) : out_(out), style_(style) {}

void EventLog::write(const QString& event, QJsonObject fields) {
    QByteArray line = style_ == Style::Json ? jsonLine(event, std::move(fields)) : plainLine(event, fields);
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out_);
    // A test waits for the line; buffering would hold it back.
    std::fflush(out_);
}

QByteArray EventLog::jsonLine(const QString& event, QJsonObject fields) const {
    // A field already called "event" is replaced by the event's name.
    fields.insert(QStringLiteral("event"), event);
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

QByteArray EventLog::plainLine(const QString& event, const QJsonObject& fields) const {
    QByteArray line = event.toUtf8();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        line += ' ' + it.key().toUtf8() + '=' + jsonText(it.value());
    return line;
}
