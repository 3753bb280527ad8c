/*
 * Ties the receiver's parts together. start() opens discovery and then the TCP server; each
 * accepted socket becomes a SenderConnection, kept in connections_ by its id until it reports that
 * it has finished. execute() looks a command up in a table of lambdas, which find a call through
 * places_ and its connection through the id in the call's identity. Results and errors go out as
 * events, not return values. The options and the event log are held by reference and must outlive
 * the receiver.
 */
#include "Receiver.h"

#include "EmulatorOptions.h"
#include "EventLog.h"
#include "FrameConverter.h"
#include "ReceiverCall.h"
#include "SenderConnection.h"

#include <QTcpSocket>
#include <utility>

// Opens no port yet; that is left to start(). The command table is built once, and its lambdas
// capture this, so they see the members as they are when a command runs.
Receiver::Receiver(const EmulatorOptions& options, EventLog& events, QObject* parent)
    : QObject(parent),
      options_(options),
      events_(events),
      discovery_(options, events),
      places_(options.places),
      ports_(options.mediaBasePort),
      commands_(commands()) {
    connect(&server_, &QTcpServer::newConnection, this, &Receiver::acceptConnections);
}

Receiver::~Receiver() {
    // The connections end their calls, which still need the places and the
    // ports; their goodbyes must not reach a receiver that is half gone.
    for (SenderConnection* connection : std::exchange(connections_, {})) {
        disconnect(connection, nullptr, this, nullptr);
        // Leaving this to QObject's child cleanup would be too late: ~QObject runs after members
        // such as places_ and ports_ are destroyed.
        delete connection;
    }
}

bool Receiver::start(QString* error) {
    if (!discovery_.start(error))
        return false;
    if (!server_.listen(options_.listenAddress, options_.effectiveSignallingPort())) {
        *error = QStringLiteral("cannot listen on TCP %1:%2: %3")
                     .arg(options_.listenAddress.toString())
                     .arg(options_.effectiveSignallingPort())
                     .arg(server_.errorString());
        return false;
    }
    // Written only once both are open, so a script can wait for it before it connects.
    // serverPort() is the port really bound, which matters when port 0 let the system choose.
    events_.write(QStringLiteral("listening"), {{"discoveryPort", discovery_.port()},
                                                {"signallingPort", server_.serverPort()},
                                                {"advertisedPort", options_.advertisedPort},
                                                {"places", options_.places},
                                                {"pinRequired", !options_.pin.isEmpty()}});
    return true;
}

void Receiver::acceptConnections() {
    const SenderConnection::Context context{options_, events_, places_, ports_};
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied
    // until it returns null.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Ids count up from 1 and are not reused, so a number from an old event cannot come to
        // mean a newer connection.
        auto* connection = new SenderConnection(++lastConnectionId_, socket, context, this);
        // The "silent" command reaches only the connections of that moment; later ones pick the
        // state up here.
        connection->setSilent(silent_);
        connections_.insert(connection->id(), connection);
        // The connection is still inside its own signal, so it must not be deleted at once. Taking
        // it out of the map first keeps later commands from finding it.
        connect(connection, &SenderConnection::finished, this, [this](SenderConnection* ended) {
            connections_.remove(ended->id());
            ended->deleteLater();
        });
    }
}

// Each entry pairs an argument count with a handler. execute() enforces the count, so the handlers
// may index their arguments without checking.
QMap<QString, Receiver::Command> Receiver::commands() {
    return {
        {"hangup",
         {1,
          [this](const QStringList& a) {
              if (ReceiverCall* call = callArgument(a[0]))
                  connectionOf(call)->hangUp(call);
          }}},
        {"fullscreen",
         {2,
          [this](const QStringList& a) {
              bool on = false;
              ReceiverCall* call = callArgument(a[0]);
              // The && stops at a bad call number, so such a line gives one error event and not
              // two.
              if (call && switchArgument(a[1], &on))
                  connectionOf(call)->setFullScreen(call, on);
          }}},
        {"iframe",
         {1,
          [this](const QStringList& a) {
              if (ReceiverCall* call = callArgument(a[0]))
                  connectionOf(call)->requestKeyFrame(call, QStringLiteral("command"));
          }}},
        {"snapshot",
         {2,
          [this](const QStringList& a) {
              if (ReceiverCall* call = callArgument(a[0]))
                  snapshot(call, a[1]);
          }}},
        {"drop",
         {1,
          [this](const QStringList& a) {
              bool ok = false;
              // Text that is no number converts to 0, an id no connection has.
              SenderConnection* connection = connections_.value(a[0].toInt(&ok));
              if (ok && connection)
                  connection->drop();
              else
                  reject(QStringLiteral("no connection %1").arg(a[0]));
          }}},
        {"silent",
         {1,
          [this](const QStringList& a) {
              // Writes straight into silent_, which is fine because a refused word leaves it
              // unchanged.
              if (!switchArgument(a[0], &silent_))
                  return;
              // qAsConst keeps the loop from detaching the implicitly shared map.
              for (SenderConnection* connection : qAsConst(connections_))
                  connection->setSilent(silent_);
              events_.write(QStringLiteral("silent"), {{"on", silent_}});
          }}},
        {"discovery",
         {1,
          [this](const QStringList& a) {
              bool on = true;
              if (!switchArgument(a[0], &on))
                  return;
              discovery_.setAnswering(on);
              events_.write(QStringLiteral("discoveryAnswering"), {{"on", on}});
          }}},
        {"quit", {0, [this](const QStringList&) { emit quitRequested(); }}},
    };
}

// The line must hold at least one word, since takeFirst() needs a non-empty list.
void Receiver::execute(const QString& line) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString name = words.takeFirst();
    const auto command = commands_.constFind(name);
    if (command == commands_.constEnd()) {
        reject(QStringLiteral("unknown command '%1'").arg(name));
        return;
    }
    // A file name may hold blanks: the last argument takes the rest of the line.
    if (command->arguments > 0 && words.size() > command->arguments) {
        // "snapshot 3 my  shot.png" splits into 3, my, shot.png; with two arguments wanted, the
        // rest becomes "my shot.png". Runs of blanks shrink to one. "hangup 3 4" likewise becomes
        // the single argument "3 4", which then fails as a number.
        const QStringList rest = words.mid(command->arguments - 1);
        words = words.mid(0, command->arguments - 1);
        words.append(rest.join(QLatin1Char(' ')));
    }
    // Catches too few words, and any word at all after a command that takes none.
    if (words.size() != command->arguments) {
        reject(QStringLiteral("'%1' takes %2 argument(s)").arg(name).arg(command->arguments));
        return;
    }
    command->run(words);
}

// Reports a bad number or an unknown call itself, so handlers just stop on null.
ReceiverCall* Receiver::callArgument(const QString& text) {
    bool ok = false;
    ReceiverCall* call = places_.find(text.toInt(&ok));
    if (!ok || !call)
        reject(QStringLiteral("no call %1").arg(text));
    return call;
}

// Handlers use the result unchecked: a call in places_ must have its connection in connections_.
SenderConnection* Receiver::connectionOf(const ReceiverCall* call) const {
    return connections_.value(call->identity().connectionId);
}

// Case matters: "ON" is refused. *on changes only when true is returned.
bool Receiver::switchArgument(const QString& text, bool* on) {
    if (text == QLatin1String("on") || text == QLatin1String("off")) {
        *on = text == QLatin1String("on");
        return true;
    }
    reject(QStringLiteral("expected on or off, not '%1'").arg(text));
    return false;
}

void Receiver::snapshot(ReceiverCall* call, const QString& file) {
    // The shared pointer keeps this frame alive during the conversion, even if a newer one
    // replaces it.
    const std::shared_ptr<const AVFrame> frame = call->media().latestFrame();
    QJsonObject fields{{"call", call->id()}, {"file", file}};
    if (!frame) {
        fields.insert("ok", false);
        fields.insert("why", "no picture yet");
    } else {
        const QImage image = FrameConverter().convert(*frame);
        // The format is always PNG, whatever the file name ends in. A failed conversion gives a
        // null image, which is not saved and reports width and height 0.
        const bool saved = !image.isNull() && image.save(file, "PNG");
        fields.insert("ok", saved);
        fields.insert("width", image.width());
        fields.insert("height", image.height());
        if (!saved)
            fields.insert("why", "cannot write the file");
    }
    events_.write(QStringLiteral("snapshot"), fields);
}

void Receiver::reject(const QString& message) { events_.write(QStringLiteral("error"), {{"message", message}}); }
