// Runs tavi-receiver as a child with a settings file of the test's own and
// follows it through its log on standard error: one "event key=value ..."
// line per event, read back into the fields the emulator's events have.
// Waits run the caller's event loop, so that a client driven in-process goes
// on meanwhile. Test thread.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

class ReceiverProcess {
public:
    using Match = std::function<bool(const QJsonObject&)>;

    // settings are the lines of the [receiver] section; prefix runs the
    // program through another (for example on-host); environment is the
    // program's (for example another DISPLAY).
    explicit ReceiverProcess(const QStringList& settings, const QStringList& prefix = {},
                             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // Ends it as the session does (SIGTERM) and fails the test unless it
    // quits in order.
    ~ReceiverProcess();

    // Waits until it listens and presents; false when it did not come up.
    bool started(int timeoutMs = 20000);
    // Its "presenting" event: the screen and its size.
    const QJsonObject& presenting() const { return presenting_; }
    // The first event of that name (and match) not taken yet; it is taken.
    // An empty object when none arrived in time.
    QJsonObject waitFor(const QString& event, const Match& match = {}, int timeoutMs = 20000);
    qint64 processId() const { return process_.processId(); }
    // Everything it logged so far.
    const QByteArray& log() {
        readLines();
        return log_;
    }

    // One log line as the event's fields, with "event" its name; empty for a
    // line that is not an event.
    static QJsonObject parseLine(const QByteArray& line);

private:
    void readLines();
    QJsonObject take(const QString& event, const Match& match);

    QTemporaryDir dir_;
    QProcess process_;
    QByteArray log_;
    QList<QJsonObject> pending_;
    QJsonObject presenting_;
};
