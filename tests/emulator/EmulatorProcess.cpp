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
    QTimer::singleShot(qMin(timeoutMs, 20), &loop, &QEventLoop::quit);
    loop.exec();
}

bool EmulatorProcess::arrives(const QString& event, const Match& match, int timeoutMs) {
    return !waitFor(event, match, timeoutMs).isEmpty();
}

void EmulatorProcess::forget() {
    readEvents();
    pending_.clear();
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
    while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            pending_.append(document.object());
    }
}
