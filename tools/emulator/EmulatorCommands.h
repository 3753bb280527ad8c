#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class EventLog;
class Receiver;
class ReceiverCall;

// The commands that test scripts give the emulator on its standard input
// (see --help), run against its receiver. GUI thread.
class EmulatorCommands : public QObject {
    Q_OBJECT

public:
    EmulatorCommands(Receiver& receiver, EventLog& events, QObject* parent = nullptr);

    // Runs one command line; a bad one is answered with an "error" event.
    void execute(const QString& line);

signals:
    void quitRequested();

private:
    using Handler = std::function<void(const QStringList& arguments)>;
    struct Command {
        int arguments;
        Handler run;
    };

    QMap<QString, Command> commands();
    ReceiverCall* callArgument(const QString& text);
    bool switchArgument(const QString& text, bool* on);
    void snapshot(ReceiverCall* call, const QString& file);
    void reject(const QString& message);

    Receiver& receiver_;
    EventLog& events_;
    const QMap<QString, Command> commands_;
};
