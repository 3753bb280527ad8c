/*
 * Once install has run, Qt passes each message to handle, which formats it, maps its type to a
 * level and gives both to the trace library. The set-up is read first, so that the first message
 * routed here finds the library configured.
 */
#include "ClientLog.h"

#include "Logbook.h"

#include <QByteArray>
#include <QString>

namespace {

// Fixed names the engine uses too; the settings file lives in the working
// directory.
const char* const kTraceSettings = "log.properties";
const char* const kTraceModule = "tavi_cm";

QByteArray fileName(const char* path) {
    // Qt leaves file and function null where the message context is compiled out, as release
    // builds do by default.
    const QByteArray file(path ? path : "");
    // Without a slash lastIndexOf gives -1, so the whole name is kept.
    return file.mid(file.lastIndexOf('/') + 1);
}

// "void MainWindow::selectServer(int)" -> "MainWindow::selectServer".
QByteArray functionName(const char* signature) {
    QByteArray name(signature ? signature : "");
    const int parameters = name.indexOf('(');
    if (parameters >= 0)
        name.truncate(parameters);
    return name.mid(name.lastIndexOf(' ') + 1);
}

}  // namespace

void ClientLog::install() {
    logModuleInitByConfigFile(kTraceSettings, kTraceModule);
    qInstallMessageHandler(&ClientLog::handle);
}

void ClientLog::flush() { logFlush(); }

int ClientLog::traceLevel(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return 5;
        case QtInfoMsg: return 4;
        case QtWarningMsg: return 3;
        case QtCriticalMsg:
        case QtFatalMsg: return 2;
    }
    return 5;
}

QByteArray ClientLog::format(const QMessageLogContext& context, const QString& text) {
    return fileName(context.file) + ':' + QByteArray::number(context.line) + " (" + functionName(context.function) +
           ") " + text.toUtf8();
}

void ClientLog::handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The text goes in as an argument: a percent sign in it must not be read as a format.
    trace(traceLevel(type), "%s", format(context, text).constData());
    if (type == QtFatalMsg) {
        // abort skips the normal exit, so the fatal line is flushed before it.
        logFlush();
        abort();
    }
}
