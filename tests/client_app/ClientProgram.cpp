/*
 * Runs the real client as a separate process with a runtime directory of its own, and observes it
 * from outside: its socket file for readiness, xdotool for its window and /proc for its memory.
 * start() must have succeeded before the other queries mean anything, as they go by the process
 * id.
 */
#include "ClientProgram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace {

constexpr int kStartMs = 20000;

// Gives whatever was printed; a failed run yields an empty string, which the callers read as no
// match.
QString xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromLatin1(process.readAllStandardOutput());
}

}  // namespace

ClientProgram::ClientProgram(const QString& workDir)
    : workDir_(workDir), runtimeDir_(workDir + QStringLiteral("/runtime")) {}

// Waits after killing, so that the process is reaped before process_ is destroyed.
ClientProgram::~ClientProgram() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool ClientProgram::start() {
    QDir().mkpath(runtimeDir_);
    // XDG_RUNTIME_DIR is required to be accessible to its owner alone.
    QFile::setPermissions(runtimeDir_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir_);
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(workDir_);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(TAVI_BIN_DIR "/TaviClient"), QStringList());
    if (!process_.waitForStarted(10000))
        return false;
    // The instance's socket appears once start-up is through.
    for (QDeadlineTimer deadline(kStartMs); !deadline.hasExpired(); QThread::msleep(20)) {
        if (QFileInfo::exists(runtimeDir_ + QStringLiteral("/TaviClient")))
            return true;
        // A program that exits early ends the wait at once instead of using up the whole of
        // kStartMs.
        if (process_.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

quint32 ClientProgram::mainWindow() const {
    const QStringList windows = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid())})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Not the tray icon, a small window of the program's own too.
    const QRegularExpression mainSize(QStringLiteral("Geometry: 324x497"));
    for (const QString& window : windows) {
        if (xdotool({"getwindowgeometry", window}).contains(mainSize))
            return window.trimmed().toUInt();
    }
    // 0 is no valid window id, so it stands for not found.
    return 0;
}

qint64 ClientProgram::residentKiB() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   51200 kB" gives 51200. Without the file or the line the result is
    // -1.
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}
