/*
 * Runs the emulator as a child process: commands go in as text lines, events come out as JSON
 * objects, one to a line. Events are queued as output arrives, and waitFor() takes the matching
 * one out while the event loop turns. The others stay queued in order until taken or forgotten.
 */
#include "ReceiverEmulator.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QtTest>

ReceiverEmulator::ReceiverEmulator(const QStringList& arguments)
{
    process_.setProgram(QStringLiteral(TAVI_TEST_SUPPORT "/on-host"));
    process_.setArguments(QStringList{QStringLiteral("1"), QStringLiteral(TAVI_EMULATOR_PATH),
                                      QStringLiteral("--size"), QStringLiteral("640x360")}
                          + arguments);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readEvents(); });
    process_.start();
}

ReceiverEmulator::~ReceiverEmulator()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    command(QStringLiteral("quit"));
    // Five seconds to quit by itself, then it is killed; the second wait collects the ended
    // process.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool ReceiverEmulator::started()
{
    return process_.waitForStarted(10000) && !waitFor(QStringLiteral("listening")).isEmpty();
}

void ReceiverEmulator::command(const QString& line)
{
    process_.write(line.toUtf8() + '\n');
    process_.waitForBytesWritten(1000);
}

QJsonObject ReceiverEmulator::waitFor(const QString& event, const Match& match, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Looks before checking the deadline, so an event already queued is found even with a
        // timeout of 0.
        QJsonObject found = take(event, match);
        if (!found.isEmpty() || deadline.hasExpired() || process_.state() == QProcess::NotRunning)
            return found;
        QTest::qWait(20);
    }
}

void ReceiverEmulator::forget()
{
    // Reads the waiting lines first, or they would turn up after the clearing.
    readEvents();
    events_.clear();
}

ReceiverEmulator::Match ReceiverEmulator::field(const char* name, const QJsonValue& value)
{
    return [name, value](const QJsonObject& event) { return event.value(QLatin1String(name)) == value; };
}

void ReceiverEmulator::readEvents()
{
    // A half-received line stays buffered until its end comes; lines that are no JSON object are
    // dropped.
    while (process_.canReadLine()) {
        QJsonObject event = QJsonDocument::fromJson(process_.readLine()).object();
        if (!event.isEmpty())
            events_.append(event);
    }
}

QJsonObject ReceiverEmulator::take(const QString& event, const Match& match)
{
    for (int i = 0; i < events_.size(); ++i) {
        if (events_[i].value(QLatin1String("event")).toString() == event && (!match || match(events_[i])))
            return events_.takeAt(i);
    }
    return {};
}
