// Keeps the program's log messages (qDebug() and the others) while it lives,
// passing each on to the handler before it, so that a test can wait for the
// line that says something happened. Made and asked on the GUI thread; the
// messages may come from any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class MessageLines {
public:
    MessageLines();
    ~MessageLines();
    MessageLines(const MessageLines&) = delete;
    MessageLines& operator=(const MessageLines&) = delete;

    QStringList lines() const;
    void clear();
    // Runs the event loop until a message holding text has come; false after
    // timeoutMs.
    bool waitFor(const QString& text, int timeoutMs);

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text);
    bool seen(const QString& text) const;

    QtMessageHandler previous_ = nullptr;
};
