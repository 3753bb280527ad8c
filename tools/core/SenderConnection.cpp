/*
 * Serves one sender over its TCP socket. Arriving bytes pass through the framer to a dispatcher,
 * which hands each request to a handler that decodes it, changes the call map and the shared
 * places and ports, and writes an event. A call can start only after an accepted login on the same
 * connection, and later requests find it by login id and call number. Requests of the receiver
 * itself take the same send path. However the connection ends, one routine that runs only once
 * gives back the calls and then closes the socket.
 */
#include "SenderConnection.h"

#include "ReceiverConfig.h"
#include "EventLog.h"
#include "KeepAliveTiming.h"
#include "MediaPortPool.h"
#include "PinGuard.h"
#include "ReceiverCall.h"
#include "ScreenPlaces.h"

#include <QTcpSocket>
#include <cstring>

namespace {

// The longest message a sender's transport can reassemble; every message of
// the protocol is far shorter.
constexpr quint32 kMaxMessageLength = 8192;
// Login ids count from here, so that a sender mixing up login id and call
// number shows up at once.
constexpr quint32 kFirstLoginId = 1000;
// The result for a set-up refused for any reason but full places. The sender sees just this
// number; the reason goes to the event log.
constexpr int kRefused = -1;
// The sender's engine probes its link as this: an idle link is probed after
// 2 s and then every second, and a peer that acknowledges nothing for 12 s
// is given up. A sender that vanished (switched off, its network gone)
// thereby frees its places about 13 s after it fell silent; one that is
// merely idle answers the probes and stays.
constexpr int kKeepAliveIdleMs = 2000;
constexpr int kKeepAliveIntervalMs = 1000;
constexpr int kSilentSenderGiveUpMs = 12000;

// Decodes protocol text as UTF-8 with an explicit length, so no terminating zero is needed.
QString fromText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The two fields that tie an event to its call and connection. Callers add their own fields to the
// returned object, and must ask for it while the call still exists.
QJsonObject callFields(const ReceiverCall* call) {
    return {{"call", call->id()}, {"conn", call->identity().connectionId}};
}

// The receiver's modify request: the full-screen state in the screen
// format's width and height, the call's mirror mode alongside.
cm::ModifyCallRqst fullScreenRequest(const ReceiverCall* call, bool on) {
    cm::ModifyCallRqst request;
    request.call = {call->identity().loginId, call->identity().callNo};
    request.media = cm::clientMediaDesp();
    request.media.format2.mode = static_cast<uint32_t>(call->mode());
    request.media.format2.width = on ? cm::kFullscreenOn : cm::kFullscreenOff;
    request.media.format2.height = request.media.format2.width;
    return request;
}

}  // namespace

// The login id follows from the connection id, so connection 3 hands out 1003. The context is
// copied, but its members are references: what they refer to must outlive this object, and a PIN
// renewed by the receiver applies to the next login without any call here.
SenderConnection::SenderConnection(int id, QTcpSocket* socket, const Context& context, QObject* parent)
    : QObject(parent),
      id_(id),
      socket_(socket),
      peer_(socket->peerAddress()),
      context_(context),
      framer_(kMaxMessageLength),
      loginId_(kFirstLoginId + static_cast<quint32>(id)) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &SenderConnection::readMessages);
    connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(QStringLiteral("closed")); });
    watchLink();
    // The places are shared by all connections, so each of them hears this signal. Only the one
    // owning the call acts, which tells that call's sender that its full screen is off.
    connect(&context_.places, &ScreenPlaces::fullScreenTaken, this, [this](ReceiverCall* call) {
        if (owns(call))
            setFullScreen(call, false);
    });
    context_.events.write(QStringLiteral("connection"),
                          {{"conn", id_}, {"peer", socket_->peerAddress().toString()}, {"port", socket_->peerPort()}});
}

// Ends the calls while the socket and the call objects, children of this one, still exist, so that
// places and ports are given back. After an earlier finish this does nothing.
SenderConnection::~SenderConnection() { finish(QStringLiteral("shutdown")); }

void SenderConnection::watchLink() {
    // A failure is only recorded. The connection is still served, but then a vanished sender may
    // go unnoticed for much longer.
    const int failure = cm::setKeepAliveTiming(static_cast<int>(socket_->socketDescriptor()), kKeepAliveIdleMs,
                                               kKeepAliveIntervalMs, kSilentSenderGiveUpMs);
    if (failure)
        context_.events.write(
            QStringLiteral("error"),
            {{"conn", id_},
             {"message",
              QStringLiteral("cannot set the keep-alive: %1").arg(QString::fromLocal8Bit(std::strerror(failure)))}});
    // A closing peer ends the connection through disconnected; any other
    // error of the socket, the keep-alive's give-up among them, is a link
    // lost.
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The first reason given to finish is the one recorded, so without this test a peer's
        // ordinary close could be logged as a lost link.
        if (error != QAbstractSocket::RemoteHostClosedError)
            finish(QStringLiteral("lost"));
    });
}

// Accepts null, which belongs to no connection. Ownership is decided by the connection id stored
// in the call, not by looking it up in the call map.
bool SenderConnection::owns(const ReceiverCall* call) const { return call && call->identity().connectionId == id_; }

// One read may bring several messages or only part of one, so the loop takes messages out until
// the framer needs more bytes. A partial message waits there for the next read.
void SenderConnection::readMessages() {
    framer_.append(socket_->readAll());
    QByteArray message;
    for (;;) {
        switch (framer_.next(&message)) {
            case MessageFramer::Status::NeedMore: return;
            case MessageFramer::Status::Oversized: finish(QStringLiteral("oversized")); return;
            case MessageFramer::Status::Message:
                cm::PduBase header;
                cm::decodeBase(reinterpret_cast<const uint8_t*>(message.constData()),
                               static_cast<size_t>(message.size()), &header);
                dispatch(header, message);
                // A handler may have closed the connection over a malformed body; messages still
                // waiting in the framer are then left unread.
                if (finished_)
                    return;
        }
    }
}

// Handlers return false only when a body cannot be decoded, and that closes the connection. A
// refused login, a refused set-up or an unknown call counts as well formed and leaves the
// connection open.
void SenderConnection::dispatch(const cm::PduBase& header, const QByteArray& message) {
    const auto* body = reinterpret_cast<const uint8_t*>(message.constData()) + cm::kPduBaseSize;
    const size_t length = header.bodyLength;
    // Checked before any handler runs, so a silent connection changes no login or call state;
    // requests are just taken off the stream and recorded.
    if (silent_) {
        context_.events.write(QStringLiteral("ignored"),
                              {{"conn", id_}, {"message", cm::msgName(header.msgId)}, {"why", "silent"}});
        return;
    }
    bool wellFormed = true;
    switch (header.msgId) {
        case cm::kLoginRqst: wellFormed = handleLogin(body, length); break;
        case cm::kSetupCallRqst: wellFormed = handleSetup(body, length); break;
        case cm::kConnectCallRqst: wellFormed = handleConnect(body, length); break;
        case cm::kModifyCallRqst: wellFormed = handleModify(body, length); break;
        case cm::kHangupCallRqst: wellFormed = handleHangup(body, length); break;
        case cm::kIFrameRqst: wellFormed = handleKeyFrameRequest(body, length); break;
        default:
            // Framing is intact, so the stream can go on; a receiver ignores
            // what it does not know.
            context_.events.write(QStringLiteral("ignored"), {{"conn", id_},
                                                              {"message", cm::msgName(header.msgId)},
                                                              {"msgId", static_cast<qint64>(header.msgId)},
                                                              {"why", "not a request"}});
    }
    if (!wellFormed)
        finish(QStringLiteral("malformed"));
}

// Always answers a decodable login, even a refused one, and the sender may try again on the same
// connection.
bool SenderConnection::handleLogin(const uint8_t* body, size_t length) {
    cm::LoginRqst request;
    if (cm::decodeLoginRqst(body, length, &request) != cm::kPduOk)
        return false;
    const QString expectedPin = context_.pin;
    const std::string pin = cm::textOf(request.pin);
    const bool pinAsked = !expectedPin.isEmpty();
    // A locked address gets the answer of a wrong PIN: the sender's user is
    // asked for the PIN again (a client retries nothing by itself on it),
    // and a guesser learns nothing from it.
    const bool locked = pinAsked && context_.pinGuard.locked(peer_);
    const bool accepted = !pinAsked || (!locked && fromText(pin) == expectedPin);
    // Once a login was accepted, a later wrong PIN on this connection does not undo it.
    loggedIn_ = loggedIn_ || accepted;

    cm::LoginRsp response;
    // The code for a wrong PIN is configurable. With the blocking refusal the login id is left out
    // of the answer; with any other result, refusals included, it is sent.
    response.result = accepted ? 0 : context_.config.wrongPinResult;
    if (response.result != cm::kLoginRefusedWithBlock)
        response.loginId = loginId_;
    send(cm::encodeMessage(response));
    // The PIN itself never appears in the events, only whether one was given.
    QJsonObject fields{{"conn", id_},
                       {"user", fromText(cm::textOf(request.user))},
                       {"pinGiven", !pin.empty()},
                       {"result", response.result},
                       {"loginId", static_cast<qint64>(response.loginId)}};
    if (locked)
        fields.insert("locked", true);
    context_.events.write(QStringLiteral("login"), fields);
    // Only attempts whose PIN was really compared are reported to the guard. Logins made while the
    // address is locked, or when no PIN is asked, do not count.
    if (pinAsked && !locked)
        context_.pinGuard.checked(peer_, accepted);
    return true;
}

// Returns 0 to admit the call. The tests run in order and the first that fails decides, so a
// sender that is not logged in never learns whether places are free. On connection 3, a set-up
// carrying login id 3 instead of 1003 is refused at the second test. For full places the reason
// stays empty, as the result code already tells it.
int SenderConnection::admissionResult(const cm::SetupCallRqst& request, QString* why) const {
    if (!loggedIn_)
        *why = QStringLiteral("not logged in");
    else if (request.call.loginId != loginId_)
        *why = QStringLiteral("login id %1 is not this session's").arg(request.call.loginId);
    else if (calls_.count(request.call))
        *why = QStringLiteral("call exists already");
    else if (!context_.places.hasFreePlace())
        return cm::kResultPlacesFull;
    else
        return 0;
    return kRefused;
}

// Admission is decided first, then the call is started, which can still fail for want of ports.
// The answer goes out in either case, with the call's ports filled in only on success.
bool SenderConnection::handleSetup(const uint8_t* body, size_t length) {
    cm::SetupCallRqst request;
    if (cm::decodeSetupCallRqst(body, length, &request) != cm::kPduOk)
        return false;
    cm::SetupCallRsp response;
    response.call = request.call;
    response.media = cm::clientMediaDesp();
    QString why;
    response.result = admissionResult(request, &why);
    ReceiverCall* call = response.result == 0 ? startCall(request, &why) : nullptr;
    // An admitted call that found no ports must not be answered with 0, or the sender would stream
    // to ports nobody opened.
    if (response.result == 0 && !call)
        response.result = kRefused;

    const cm::UserEquipmentInfo& equipment = request.equipment;
    QJsonObject fields{{"conn", id_},
                       {"loginId", static_cast<qint64>(request.call.loginId)},
                       {"callNo", static_cast<qint64>(request.call.callNo)},
                       {"device", fromText(cm::textOf(equipment.deviceName))},
                       {"deviceIp", fromText(cm::textOf(equipment.ipAddress))},
                       {"deviceMac", fromText(cm::textOf(equipment.macAddress))},
                       {"deviceKind", static_cast<qint32>(equipment.deviceKind)},
                       {"deviceVersion", fromText(cm::textOf(equipment.versionText))},
                       {"deviceExtra", fromText(cm::textOf(equipment.extraText))},
                       {"type", static_cast<qint32>(request.media.type)},
                       {"mode", static_cast<qint32>(request.media.format2.mode)},
                       {"result", response.result}};
    if (call) {
        // The sender streams the screen to endpoint 2's port and the sound
        // to endpoint 1's.
        response.media.endpoint2.port = call->ports().video;
        response.media.endpoint1.port = call->ports().audio;
        fields.insert("call", call->id());
        fields.insert("videoPort", call->ports().video);
        fields.insert("audioPort", call->ports().audio);
    } else if (!why.isEmpty()) {
        fields.insert("why", why);
    }
    send(cm::encodeMessage(response));
    context_.events.write(QStringLiteral("setup"), fields);
    return true;
}

// Returns null, with nothing registered, if no port pair could be acquired. Otherwise the call is
// in both the map and the places, and endCall must undo both.
ReceiverCall* SenderConnection::startCall(const cm::SetupCallRqst& request, QString* why) {
    std::unique_ptr<MediaReceiver> media;
    const auto ports = context_.ports.acquire([&](const MediaPorts& candidate) {
        // Each candidate pair gets a new receiver, so nothing of a failed attempt is carried over.
        // The one left in media at the end moves into the call.
        media = std::make_unique<MediaReceiver>(context_.config.playout, context_.config.soundSink,
                                                context_.config.renderNodes);
        return media->listen(candidate, why);
    });
    if (!ports)
        return nullptr;
    const ReceiverCall::Identity identity{context_.places.nextCallId(), id_, request.call.loginId, request.call.callNo};
    auto* call =
        new ReceiverCall(identity, fromText(cm::textOf(request.equipment.deviceName)),
                         static_cast<qint32>(request.media.format2.mode), *ports, std::move(media),
                         context_.config.keyFrameIntervalMs, context_.config.statsIntervalMs, context_.events, this);
    // The call asks for key frames through this signal, and the request goes out on the connection
    // that owns it.
    connect(call, &ReceiverCall::keyFrameWanted, this, &SenderConnection::requestKeyFrame);
    calls_[request.call] = call;
    context_.places.add(call);
    return call;
}

// Null means the request was logged as ignored, and the handler then simply returns true. This can
// happen in normal use: after the receiver hangs up, a request the sender had already sent may
// still arrive for the ended call.
ReceiverCall* SenderConnection::knownCall(const cm::CallBase& callBase, uint32_t msgId) {
    const auto it = calls_.find(callBase);
    if (it != calls_.end())
        return it->second;
    context_.events.write(QStringLiteral("ignored"), {{"conn", id_},
                                                      {"message", cm::msgName(msgId)},
                                                      {"loginId", static_cast<qint64>(callBase.loginId)},
                                                      {"callNo", static_cast<qint64>(callBase.callNo)},
                                                      {"why", "unknown call"}});
    return nullptr;
}

// Only records the format the sender announces; no state changes and no answer is sent. The media
// ports have been open since the set-up.
bool SenderConnection::handleConnect(const uint8_t* body, size_t length) {
    cm::CallMediaBody request;
    if (cm::decodeCallMediaBody(body, length, &request) != cm::kPduOk)
        return false;
    if (ReceiverCall* call = knownCall(request.call, cm::kConnectCallRqst)) {
        const cm::StreamFormat& format = request.media.format2;
        QJsonObject fields = callFields(call);
        fields.insert("type", static_cast<qint32>(request.media.type));
        fields.insert("formatId", static_cast<qint32>(format.formatId));
        fields.insert("formatParam", static_cast<qint32>(format.formatParam));
        fields.insert("mode", static_cast<qint32>(format.mode));
        fields.insert("width", static_cast<qint32>(format.width));
        fields.insert("height", static_cast<qint32>(format.height));
        fields.insert("frameRate", static_cast<qint32>(format.frameRate));
        fields.insert("maxBitrate", static_cast<qint32>(format.maxBitrate));
        context_.events.write(QStringLiteral("connect"), fields);
    }
    return true;
}

bool SenderConnection::handleModify(const uint8_t* body, size_t length) {
    cm::CallMediaBody request;
    if (cm::decodeCallMediaBody(body, length, &request) != cm::kPduOk)
        return false;
    if (ReceiverCall* call = knownCall(request.call, cm::kModifyCallRqst)) {
        const cm::StreamFormat& format = request.media.format2;
        // The width alone decides: 0 means leave full screen, any other value means take it. The
        // height is only logged.
        const bool on = format.width != 0;
        // The mode is stored before the event is built, since the event reads it back from the
        // call.
        call->setMode(static_cast<qint32>(format.mode));
        QJsonObject fields = callFields(call);
        fields.insert("origin", "sender");
        fields.insert("type", static_cast<qint32>(request.media.type));
        fields.insert("mode", call->mode());
        fields.insert("width", static_cast<qint32>(format.width));
        fields.insert("height", static_cast<qint32>(format.height));
        fields.insert("fullScreen", on);
        context_.events.write(QStringLiteral("modify"), fields);
        // Goes to the places directly and not through setFullScreen, which would send the sender a
        // request for what it has just announced itself.
        context_.places.setFullScreen(call, on);
    }
    return true;
}

bool SenderConnection::handleHangup(const uint8_t* body, size_t length) {
    cm::CallOnlyBody request;
    if (cm::decodeCallOnlyBody(body, length, &request) != cm::kPduOk)
        return false;
    if (ReceiverCall* call = knownCall(request.call, cm::kHangupCallRqst))
        endCall(call, QStringLiteral("sender"));
    return true;
}

// Only recorded, since the receiver has no picture stream of its own to refresh.
bool SenderConnection::handleKeyFrameRequest(const uint8_t* body, size_t length) {
    cm::CallOnlyBody request;
    if (cm::decodeCallOnlyBody(body, length, &request) != cm::kPduOk)
        return false;
    if (ReceiverCall* call = knownCall(request.call, cm::kIFrameRqst)) {
        QJsonObject fields = callFields(call);
        fields.insert("origin", "sender");
        context_.events.write(QStringLiteral("keyFrameRequest"), fields);
    }
    return true;
}

// The request is built and sent first because endCall deletes the call; the caller's pointer is
// invalid afterwards. On a silent connection nothing is sent, but the call still ends here.
void SenderConnection::hangUp(ReceiverCall* call) {
    cm::HangupCallRqst request;
    request.call = {call->identity().loginId, call->identity().callNo};
    send(cm::encodeMessage(request));
    endCall(call, QStringLiteral("receiver"));
}

// Used for the receiver's own wish and when a call loses the full screen. The state changes at
// once, without waiting for an answer from the sender.
void SenderConnection::setFullScreen(ReceiverCall* call, bool on) {
    send(cm::encodeMessage(fullScreenRequest(call, on)));
    QJsonObject fields = callFields(call);
    fields.insert("origin", "receiver");
    fields.insert("mode", call->mode());
    fields.insert("width", on ? -1 : 0);
    fields.insert("height", on ? -1 : 0);
    fields.insert("fullScreen", on);
    context_.events.write(QStringLiteral("modify"), fields);
    context_.places.setFullScreen(call, on);
}

void SenderConnection::requestKeyFrame(ReceiverCall* call, const QString& cause) {
    cm::IFrameRqst request;
    request.call = {call->identity().loginId, call->identity().callNo};
    send(cm::encodeMessage(request));
    QJsonObject fields = callFields(call);
    fields.insert("origin", "receiver");
    fields.insert("cause", cause);
    // Tells a request that really went out from one that send dropped because the connection is
    // silent.
    fields.insert("sent", !silent_);
    context_.events.write(QStringLiteral("keyFrameRequest"), fields);
}

// Ends the calls without sending hang-up requests; the sender just sees its connection break.
void SenderConnection::drop() { finish(QStringLiteral("dropped")); }

// Every way a call ends leads here. The call leaves the map and the places before it is deleted,
// so neither keeps a dangling pointer, and the event fields are read while it still exists.
void SenderConnection::endCall(ReceiverCall* call, const QString& origin) {
    calls_.erase({call->identity().loginId, call->identity().callNo});
    context_.places.remove(call);
    context_.ports.release(call->ports());
    QJsonObject fields = callFields(call);
    fields.insert("origin", origin);
    context_.events.write(QStringLiteral("hangup"), fields);
    delete call;
}

// Messages for a silent or finished connection are dropped without notice, so callers need not
// check first.
void SenderConnection::send(const std::vector<uint8_t>& message) {
    if (silent_ || finished_)
        return;
    socket_->write(reinterpret_cast<const char*>(message.data()), static_cast<qint64>(message.size()));
}

void SenderConnection::finish(const QString& reason) {
    if (finished_)
        return;
    // Set before anything else, so that a nested call returns at once and nothing more is sent
    // while the calls are ended.
    finished_ = true;
    // endCall erases the entry it is given, so the map shrinks with each round; an iterator kept
    // across rounds would become invalid.
    while (!calls_.empty())
        endCall(calls_.begin()->second, QStringLiteral("connection"));
    // Aborting makes the socket emit its own signals; they are cut off first so that they do not
    // come back into this object.
    socket_->disconnect(this);
    socket_->abort();
    context_.events.write(QStringLiteral("disconnect"), {{"conn", id_}, {"reason", reason}});
    emit finished(this);
}
