#pragma once

#include "DiscoveryResponder.h"
#include "MediaPortPool.h"
#include "ScreenPlaces.h"

#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <functional>

class EventLog;
class ReceiverCall;
class SenderConnection;
struct EmulatorOptions;

// The emulated receiver: discovery, the signalling server with its
// connections, the screen places, and the commands that test scripts give.
class Receiver : public QObject {
    Q_OBJECT

public:
    Receiver(const EmulatorOptions& options, EventLog& events, QObject* parent = nullptr);
    ~Receiver() override;

    // Opens the discovery and signalling ports; false with a message otherwise.
    bool start(QString* error);
    const ScreenPlaces& places() const { return places_; }

    // Runs one command line (see --help); a bad one is answered with an
    // "error" event.
    void execute(const QString& line);

signals:
    void quitRequested();

private:
    using Handler = std::function<void(const QStringList& arguments)>;
    struct Command {
        int arguments;
        Handler run;
    };

    void acceptConnections();
    QMap<QString, Command> commands();
    ReceiverCall* callArgument(const QString& text);
    SenderConnection* connectionOf(const ReceiverCall* call) const;
    bool switchArgument(const QString& text, bool* on);
    void snapshot(ReceiverCall* call, const QString& file);
    void reject(const QString& message);

    const EmulatorOptions& options_;
    EventLog& events_;
    DiscoveryResponder discovery_;
    QTcpServer server_;
    ScreenPlaces places_;
    MediaPortPool ports_;
    QMap<int, SenderConnection*> connections_;
    int lastConnectionId_ = 0;
    bool silent_ = false;
    const QMap<QString, Command> commands_;
};
