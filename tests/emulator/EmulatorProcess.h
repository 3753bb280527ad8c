#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <functional>

// Runs tavi-receiver-emulator as a child (headless unless asked otherwise), feeds it commands and
// collects its JSON events.
class EmulatorProcess {
public:
    using Match = std::function<bool(const QJsonObject&)>;

    enum class Display { Headless, Window };
    // How waits pass the time: blocked on the emulator's output, or running
    // the caller's event loop, so that a client driven in-process goes on
    // with its timers and queued signals meanwhile.
    enum class Waiting { OnOutput, EventLoop };

    // prefix runs the emulator through another program (for example on-host).
    explicit EmulatorProcess(const QStringList& arguments, const QStringList& prefix = {},
                             Display display = Display::Headless, Waiting waiting = Waiting::OnOutput);
    ~EmulatorProcess();

    // Waits for the "listening" event; false when the program did not come up.
    bool started(int timeoutMs = 10000);
    void command(const QString& line);

    // The first event of that name (and match) not taken yet; it is taken.
    // An empty object when none arrived in time.
    QJsonObject waitFor(const QString& event, const Match& match = {}, int timeoutMs = 10000);
    // Whether such an event arrives within the time (taking it if so).
    bool arrives(const QString& event, const Match& match, int timeoutMs);
    // Drops the events received so far.
    void forget();

    QString standardError();
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QJsonObject take(const QString& event, const Match& match);
    void readEvents();
    void passTime(int timeoutMs);

    Waiting waiting_;
    QProcess process_;
    QList<QJsonObject> pending_;
};

// Matches events by one field.
inline EmulatorProcess::Match field(const char* name, const QJsonValue& value) {
    return [name, value](const QJsonObject& event) { return event.value(name) == value; };
}
