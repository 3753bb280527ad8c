/*
 * Starts the child in the constructor, ends it in the destructor, and in between turns its
 * standard error into a queue of events. A wait for an event repeats three steps: readLines moves
 * complete lines into the log and the pending list, take removes the oldest match, and a short
 * event loop sleeps until there is more output or the child ends. Events that do not match stay
 * queued, so they can be waited for in another order than they were logged.
 */
#include "ReceiverProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

ReceiverProcess::ReceiverProcess(const QStringList& settings, const QStringList& prefix,
                                 const QProcessEnvironment& environment) {
    const QString file = dir_.filePath(QStringLiteral("receiver.ini"));
    QFile ini(file);
    if (ini.open(QIODevice::WriteOnly))
        ini.write(("[receiver]\n" + settings.join(QLatin1Char('\n')) + '\n').toUtf8());
    ini.close();
    QStringList command = prefix;
    command << QStringLiteral(TAVI_RECEIVER_PATH) << QStringLiteral("--config") << file;
    // With a prefix, its first word becomes the program to run and the receiver's path is passed
    // on among the arguments; without one, the receiver itself is run.
    process_.setProgram(command.takeFirst());
    process_.setArguments(command);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setProcessEnvironment(environment);
    process_.start();
}

ReceiverProcess::~ReceiverProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        QTest::qFail("tavi-receiver did not quit on SIGTERM", __FILE__, __LINE__);
        process_.kill();
        process_.waitForFinished(5000);
    } else if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0) {
        // Lines written just before the end may still be unread, and they are the ones that tell
        // why it ended badly.
        readLines();
        qWarning("tavi-receiver's log:\n%s", log_.constData());
        QTest::qFail("tavi-receiver ended badly", __FILE__, __LINE__);
    }
}

bool ReceiverProcess::started(int timeoutMs) {
    // The timeout applies to each of the three waits in turn, so a slow start can take up to three
    // times timeoutMs before this gives up.
    if (!process_.waitForStarted(timeoutMs) || waitFor(QStringLiteral("listening"), {}, timeoutMs).isEmpty())
        return false;
    presenting_ = waitFor(QStringLiteral("presenting"), {}, timeoutMs);
    return !presenting_.isEmpty();
}

QJsonObject ReceiverProcess::waitFor(const QString& event, const Match& match, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        const QJsonObject found = take(event, match);
        // Tested only after take, so an event already logged is still returned when the time is up
        // or the child has ended.
        if (!found.isEmpty() || deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return found;
        // Woken by its next line; the short timer lets the caller's own
        // timers and sockets run between lines.
        QEventLoop loop;
        QObject::connect(&process_, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
        QObject::connect(&process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                         &QEventLoop::quit);
        // With 3000 ms left this sleeps at most 20 ms, with 5 ms left at most 5, and never less
        // than 1.
        QTimer::singleShot(qBound<qint64>(1, deadline.remainingTime(), 20), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

QJsonObject ReceiverProcess::parseLine(const QByteArray& line) {
    static const QRegularExpression shape(QStringLiteral("^([A-Za-z]+)((?: [A-Za-z]+=\\S.*)*)$"));
    static const QRegularExpression pair(QStringLiteral(" ([A-Za-z]+)=(\"(?:[^\"\\\\]|\\\\.)*\"|[^ ]+)"));
    const QString text = QString::fromUtf8(line);
    const QRegularExpressionMatch whole = shape.match(text);
    if (!whole.hasMatch())
        return {};
    QJsonObject fields{{"event", whole.captured(1)}};
    auto pairs = pair.globalMatch(whole.captured(2));
    while (pairs.hasNext()) {
        const QRegularExpressionMatch field = pairs.next();
        // The brackets make a bare value a JSON document: 4 is read as [4] and stays a number, a
        // quoted text loses its quotes and escapes. An unquoted word is not JSON, so the whole
        // line then counts as no event.
        const QJsonDocument value = QJsonDocument::fromJson(("[" + field.captured(2) + "]").toUtf8());
        if (!value.isArray())
            return {};
        fields.insert(field.captured(1), value.array().first());
    }
    return fields;
}

void ReceiverProcess::readLines() {
    process_.setReadChannel(QProcess::StandardError);
    // A line whose end has not arrived yet stays in the process's buffer for the next call, so
    // half an event is not parsed while the child is still writing it.
    while (process_.canReadLine()) {
        const QByteArray line = process_.readLine();
        log_ += line;
        const QJsonObject fields = parseLine(line.trimmed());
        if (!fields.isEmpty())
            pending_.append(fields);
    }
}

QJsonObject ReceiverProcess::take(const QString& event, const Match& match) {
    for (int i = 0; i < pending_.size(); ++i) {
        if (pending_[i].value("event").toString() == event && (!match || match(pending_[i])))
            return pending_.takeAt(i);
    }
    return {};
}
