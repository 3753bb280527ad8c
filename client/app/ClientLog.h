// Sends the client's diagnostics (qDebug and friends, Qt's own warnings too)
// into the trace library, so that they land in the same log as the engine's
// lines, filtered by the same "log.properties", instead of on standard
// output. The client links the trace library itself: the engine exports
// nothing but its factory, and one shared library means one set-up and one
// file for the whole process.
#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

class ClientLog {
public:
    // Reads the trace set-up (the engine reads the same one later, which then
    // stays) and takes over Qt's message output.
    static void install();
    // Waits until every line so far is written, for a program about to end
    // before the trace library's own shut-down.
    static void flush();

    // The trace level of a Qt message type: debug lines are detail (5),
    // info milestones (4), warnings 3, critical and fatal failures (2).
    static int traceLevel(QtMsgType type);

    // "file:line (function) text", the file by its name and the function
    // without its return type and parameters, as the engine's lines are.
    static QByteArray format(const QMessageLogContext& context, const QString& text);

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);
};
