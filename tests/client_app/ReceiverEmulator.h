// The receiver emulator as a child process on emulated host 1, for tests that
// drive the client in-process: its waits keep the caller's event loop
// running, so the client's timers and queued signals go on meanwhile.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <functional>

class ReceiverEmulator {
public:
    using Match = std::function<bool(const QJsonObject&)>;

    explicit ReceiverEmulator(const QStringList& arguments);
    ~ReceiverEmulator();

    // Waits for the emulator to listen; false when it did not come up.
    bool started();
    void command(const QString& line);
    // Takes the first event of that name that matches, waiting for it; an
    // empty object when none came in time.
    QJsonObject waitFor(const QString& event, const Match& match = {}, int timeoutMs = 15000);
    // Drops the events received so far.
    void forget();

    static Match field(const char* name, const QJsonValue& value);

private:
    void readEvents();
    QJsonObject take(const QString& event, const Match& match);

    QProcess process_;
    QList<QJsonObject> events_;
};
