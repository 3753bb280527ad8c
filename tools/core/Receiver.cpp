/*
 * Accepts signalling connections within a total and a per-address limit, and gives each a
 * SenderConnection that works with the receiver's one set of places, ports and PIN guard.
 * Connections are kept under a number that counts up, which is also how a call's connection is
 * found again. An entry leaves the map when its connection reports finished, or all at once when
 * the receiver is destroyed.
 */
#include "Receiver.h"

#include "ReceiverConfig.h"
#include "EventLog.h"
#include "ReceiverCall.h"
#include "SenderConnection.h"

#include <QTcpSocket>
#include <algorithm>
#include <utility>

namespace {

// A sender holds one connection, two while it reconnects; a host that opens
// more only takes the descriptors and ports the real senders need.
constexpr int kMaxConnectionsPerPeer = 8;
constexpr int kMaxConnections = 64;

}  // namespace

// config and events are held by reference, so both must outlive the receiver. Members are built in
// the order of their declaration, and soundFocus_ takes places_, so places_ must stay declared
// before it.
Receiver::Receiver(const ReceiverConfig& config, EventLog& events, QObject* parent)
    : QObject(parent),
      config_(config),
      events_(events),
      discovery_(config, events),
      places_(config.places),
      soundFocus_(places_),
      ports_(config.mediaBasePort),
      pin_(config.pin),
      pinGuard_(config.pinLockMs, events) {
    connect(&server_, &QTcpServer::newConnection, this, &Receiver::acceptConnections);
}

// Left to QObject, the child connections would be deleted only after the members they use were
// gone. The map is emptied first, so a lookup during the deletes finds nothing.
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
    // serverPort() is the port really bound, which matters if port 0 was asked for and the system
    // chose one.
    events_.write(QStringLiteral("listening"), {{"discoveryPort", discovery_.port()},
                                                {"signallingPort", server_.serverPort()},
                                                {"advertisedPort", config_.advertisedPort},
                                                {"places", config_.places},
                                                {"pinRequired", !pin_.isEmpty()}});
    return true;
}

void Receiver::acceptConnections() {
    const SenderConnection::Context context{config_, pin_, pinGuard_, events_, places_, ports_};
    // One newConnection signal can stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (refused(socket))
            continue;
        auto* connection = new SenderConnection(++lastConnectionId_, socket, context, this);
        connection->setSilent(silent_);
        connections_.insert(connection->id(), connection);
        connect(connection, &SenderConnection::finished, this, [this](SenderConnection* ended) {
            connections_.remove(ended->id());
            // The connection is still emitting its signal here, so it may only be deleted later.
            ended->deleteLater();
        });
    }
}

// Closes a connection beyond the limits at once.
bool Receiver::refused(QTcpSocket* socket) {
    const QHostAddress peer = socket->peerAddress();
    // The new socket is not in the map yet: with eight open from its address, the ninth is
    // refused.
    const auto fromPeer = std::count_if(connections_.cbegin(), connections_.cend(),
                                        [&](const SenderConnection* c) { return c->peer() == peer; });
    QString why;
    if (connections_.size() >= kMaxConnections)
        why = QStringLiteral("too many connections");
    else if (fromPeer >= kMaxConnectionsPerPeer)
        why = QStringLiteral("too many connections from this address");
    else
        return false;
    events_.write(QStringLiteral("refused"), {{"peer", peer.toString()}, {"port", socket->peerPort()}, {"why", why}});
    socket->abort();
    // The server owns the socket as its child, so without this refused ones would pile up until
    // the server goes.
    socket->deleteLater();
    return true;
}

SenderConnection* Receiver::connectionOf(const ReceiverCall* call) const {
    return connections_.value(call->identity().connectionId);
}

// Only the count over all addresses restarts. An address with four wrong PINs keeps them, and its
// next wrong one locks it.
void Receiver::setPin(const QString& pin) {
    pin_ = pin;
    pinGuard_.restartCount();
}

void Receiver::setSilent(bool silent) {
    silent_ = silent;
    for (SenderConnection* connection : qAsConst(connections_))
        connection->setSilent(silent);
}
