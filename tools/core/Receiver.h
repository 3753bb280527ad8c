#pragma once

#include "DiscoveryResponder.h"
#include "MediaPortPool.h"
#include "PinGuard.h"
#include "ScreenPlaces.h"
#include "SoundFocus.h"

#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

class EventLog;
class ReceiverCall;
class SenderConnection;
struct ReceiverConfig;

// A receiver: discovery, the signalling server with its connections, the
// screen places and the media ports. GUI thread.
class Receiver : public QObject {
    Q_OBJECT

public:
    Receiver(const ReceiverConfig& config, EventLog& events, QObject* parent = nullptr);
    ~Receiver() override;

    // Opens the discovery and signalling ports; false with a message otherwise.
    bool start(QString* error);
    const ScreenPlaces& places() const { return places_; }
    ScreenPlaces& places() { return places_; }
    DiscoveryResponder& discovery() { return discovery_; }

    // The connection of that number, or of that call; nullptr if gone.
    SenderConnection* connection(int id) const { return connections_.value(id); }
    SenderConnection* connectionOf(const ReceiverCall* call) const;
    // The casting PIN a login must give from now on, empty for none; starts
    // as the configuration's. Logins already accepted stay accepted, and
    // addresses locked for wrong PINs stay locked.
    void setPin(const QString& pin);
    const QString& pin() const { return pin_; }
    PinGuard& pinGuard() { return pinGuard_; }
    // A silent receiver stops answering its senders (they see a dead link);
    // new connections start as the receiver is.
    void setSilent(bool silent);

private:
    void acceptConnections();
    bool refused(QTcpSocket* socket);

    const ReceiverConfig& config_;
    EventLog& events_;
    DiscoveryResponder discovery_;
    QTcpServer server_;
    ScreenPlaces places_;
    SoundFocus soundFocus_;
    MediaPortPool ports_;
    QString pin_;
    PinGuard pinGuard_;
    QMap<int, SenderConnection*> connections_;
    int lastConnectionId_ = 0;
    bool silent_ = false;
};
