#pragma once

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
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

    // The call's latest picture; null when there is none yet.
    QImage snapshot(int call, int timeoutMs = 10000);
    // The middle of that picture; invalid when there is none.
    QColor middleColour(int call);
    // Whether the middle of the call's picture comes to show colour within
    // the time: looked at again after each of the call's frame reports.
    bool comesToShow(int call, const QColor& colour, int timeoutMs = 10000);
    // Each channel within what encoding and scaling change.
    static bool near(const QColor& seen, const QColor& expected);

    QString standardError();
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QJsonObject take(const QString& event, const Match& match);
    void readEvents();
    void passTime(int timeoutMs);

    Waiting waiting_;
    QProcess process_;
    QList<QJsonObject> pending_;
    QTemporaryDir pictures_;
    int snapshots_ = 0;
};

// Matches events by one field.
inline EmulatorProcess::Match field(const char* name, const QJsonValue& value) {
    return [name, value](const QJsonObject& event) { return event.value(name) == value; };
}
