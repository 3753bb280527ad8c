#include "Receiver.h"

#include "ReceiverConfig.h"
#include "EventLog.h"
#include "ReceiverCall.h"
#include "SenderConnection.h"

#include <QTcpSocket>
#include <utility>

Receiver::Receiver(const ReceiverConfig& config, EventLog& events, QObject* parent)
    : QObject(parent),
      config_(config),
      events_(events),
      discovery_(config, events),
      places_(config.places),
      soundFocus_(places_),
      ports_(config.mediaBasePort),
      pin_(config.pin) {
    connect(&server_, &QTcpServer::newConnection, this, &Receiver::acceptConnections);
}

Receiver::~Receiver() {
    // The connections end their calls, which still need the places and the
    // ports; their goodbyes must not reach a receiver that is half gone.
    for (SenderConnection* connection : std::exchange(connections_, {})) {
        disconnect(connection, nullptr, this, nullptr);
        delete connection;
    }
}

bool Receiver::start(QString* error) {
    if (!discovery_.start(error))
        return false;
    if (!server_.listen(config_.listenAddress, config_.effectiveSignallingPort())) {
        *error = QStringLiteral("cannot listen on TCP %1:%2: %3")
                     .arg(config_.listenAddress.toString())
                     .arg(config_.effectiveSignallingPort())
                     .arg(server_.errorString());
        return false;
    }
    events_.write(QStringLiteral("listening"), {{"discoveryPort", discovery_.port()},
                                                {"signallingPort", server_.serverPort()},
                                                {"advertisedPort", config_.advertisedPort},
                                                {"places", config_.places},
                                                {"pinRequired", !pin_.isEmpty()}});
    return true;
}

void Receiver::acceptConnections() {
    const SenderConnection::Context context{config_, pin_, events_, places_, ports_};
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* connection = new SenderConnection(++lastConnectionId_, socket, context, this);
        connection->setSilent(silent_);
        connections_.insert(connection->id(), connection);
        connect(connection, &SenderConnection::finished, this, [this](SenderConnection* ended) {
            connections_.remove(ended->id());
            ended->deleteLater();
        });
    }
}

SenderConnection* Receiver::connectionOf(const ReceiverCall* call) const {
    return connections_.value(call->identity().connectionId);
}

void Receiver::setSilent(bool silent) {
    silent_ = silent;
    for (SenderConnection* connection : qAsConst(connections_))
        connection->setSilent(silent);
}
