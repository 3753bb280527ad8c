/*
 * Drives a child process by writing one command per line to its standard input and reading one
 * JSON object per line from its standard output. Parsed events gather in pending_, where waitFor
 * takes the first match and leaves the rest, so a test can await events in another order than they
 * came. The constructor launches the child without waiting, so started() comes before other calls.
 * The destructor sends quit and turns a hang or a bad exit into a test failure.
 */
#include "EmulatorProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

EmulatorProcess::EmulatorProcess(const QStringList& arguments, const QStringList& prefix, Display display,
                                 Waiting waiting)
    : waiting_(waiting) {
    QStringList command = prefix;
    command << QStringLiteral(TAVI_EMULATOR_PATH);
    if (display == Display::Headless)
        command << QStringLiteral("--headless");
    command << arguments;
    // The first word is the program and the rest its arguments: with the prefix {on-host, 1},
    // on-host runs and gets 1, the emulator's path and the options.
    process_.setProgram(command.takeFirst());
    process_.setArguments(command);
    process_.start();
}

EmulatorProcess::~EmulatorProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    command(QStringLiteral("quit"));
    if (!process_.waitForFinished(5000)) {
        ADD_FAILURE() << "the emulator did not quit";
        process_.kill();
        process_.waitForFinished(5000);
    } else if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) {
        ADD_FAILURE() << "the emulator ended badly: status " << process_.exitStatus() << ", code "
                      << process_.exitCode() << "\n"
                      << process_.readAllStandardError().toStdString();
    }
}

bool EmulatorProcess::started(int timeoutMs) {
    // With a prefix, a started process may be just the wrapper; the event shows that the emulator
    // itself is up. Both waits get the full timeoutMs.
    return process_.waitForStarted(timeoutMs) && !waitFor(QStringLiteral("listening"), {}, timeoutMs).isEmpty();
}

void EmulatorProcess::command(const QString& line) {
    process_.write((line + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten(1000);
}

QJsonObject EmulatorProcess::waitFor(const QString& event, const Match& match, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readEvents();
        // Taking comes before the deadline check, so an event already received is returned even
        // with a timeout of 0.
        const QJsonObject found = take(event, match);
        if (!found.isEmpty() || deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return found;
        passTime(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
}

void EmulatorProcess::passTime(int timeoutMs) {
    if (waiting_ == Waiting::OnOutput) {
        process_.waitForReadyRead(timeoutMs);
        return;
    }
    QEventLoop loop;
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    // The loop ends after 20 ms at the latest, so that waitFor soon sees a child that ended
    // without output.
    QTimer::singleShot(qMin(timeoutMs, 20), &loop, &QEventLoop::quit);
    loop.exec();
}

bool EmulatorProcess::arrives(const QString& event, const Match& match, int timeoutMs) {
    return !waitFor(event, match, timeoutMs).isEmpty();
}

void EmulatorProcess::forget() {
    // Reads first, so that lines still in the process buffer are dropped too.
    readEvents();
    pending_.clear();
}

QImage EmulatorProcess::snapshot(int call, int timeoutMs) {
    // A file of its own each time: a late answer is never taken for this one.
    const QString file = pictures_.filePath(QStringLiteral("snapshot-%1.png").arg(++snapshots_));
    command(QStringLiteral("snapshot %1 %2").arg(call).arg(file));
    if (!waitFor(QStringLiteral("snapshot"), field("file", file), timeoutMs).value("ok").toBool())
        return {};
    return QImage(file);
}

QColor EmulatorProcess::middleColour(int call) {
    const QImage picture = snapshot(call);
    return picture.isNull() ? QColor() : picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

bool EmulatorProcess::comesToShow(int call, const QColor& colour, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Looks before waiting: a colour already shown needs no further frame report.
    while (!near(middleColour(call), colour)) {
        if (!arrives(QStringLiteral("frames"), field("call", call), int(deadline.remainingTime())))
            return false;
    }
    return true;
}

bool EmulatorProcess::near(const QColor& seen, const QColor& expected) {
    // An invalid colour has channels of 0 and would otherwise pass for black. The limit is
    // exclusive: 200 matches 239 but not 240.
    return seen.isValid() && qAbs(seen.red() - expected.red()) < 40 && qAbs(seen.green() - expected.green()) < 40 &&
           qAbs(seen.blue() - expected.blue()) < 40;
}

QString EmulatorProcess::standardError() { return QString::fromUtf8(process_.readAllStandardError()); }

QJsonObject EmulatorProcess::take(const QString& event, const Match& match) {
    for (int i = 0; i < pending_.size(); ++i) {
        const QJsonObject& candidate = pending_[i];
        if (candidate.value("event").toString() == event && (!match || match(candidate)))
            return pending_.takeAt(i);
    }
    return {};
}

void EmulatorProcess::readEvents() {
    // A line still lacking its newline stays in the buffer for the next call.
    while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            pending_.append(document.object());
    }
}
