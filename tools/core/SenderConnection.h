#pragma once

#include "MessageFramer.h"
#include "OrvelPdu.h"

#include <QHostAddress>
#include <QObject>
#include <map>

class EventLog;
class MediaPortPool;
class PinGuard;
class QTcpSocket;
class ReceiverCall;
class ScreenPlaces;
struct ReceiverConfig;

// The receiver's side of one signalling connection: answers the login (with
// the PIN check, refused outright while the sender's address is locked for
// wrong PINs) and call set-ups, follows connect, modify, hang-up and
// key-frame requests, and sends the receiver's own requests. A connection
// that breaks the framing or sends a body too short for its message is
// dropped; the receiver goes on serving the others. The link is probed by
// TCP keep-alive, so a sender that vanished is given up as a lost
// connection. GUI thread.
class SenderConnection : public QObject {
    Q_OBJECT

public:
    struct Context {
        const ReceiverConfig& config;
        const QString& pin;  // the receiver's current casting PIN, empty for none
        PinGuard& pinGuard;
        EventLog& events;
        ScreenPlaces& places;
        MediaPortPool& ports;
    };

    SenderConnection(int id, QTcpSocket* socket, const Context& context, QObject* parent = nullptr);
    ~SenderConnection() override;

    int id() const { return id_; }
    const QHostAddress& peer() const { return peer_; }
    bool owns(const ReceiverCall* call) const;
    // Silent: read everything, answer and send nothing, keep the connection.
    void setSilent(bool silent) { silent_ = silent; }

    // The receiver's own requests.
    void hangUp(ReceiverCall* call);
    void setFullScreen(ReceiverCall* call, bool on);
    void requestKeyFrame(ReceiverCall* call, const QString& cause);
    void drop();

signals:
    // The connection is closed and its calls have ended.
    void finished(SenderConnection* connection);

private:
    void watchLink();
    void readMessages();
    void dispatch(const cm::PduBase& header, const QByteArray& message);
    bool handleLogin(const uint8_t* body, size_t length);
    bool handleSetup(const uint8_t* body, size_t length);
    bool handleConnect(const uint8_t* body, size_t length);
    bool handleModify(const uint8_t* body, size_t length);
    bool handleHangup(const uint8_t* body, size_t length);
    bool handleKeyFrameRequest(const uint8_t* body, size_t length);

    int admissionResult(const cm::SetupCallRqst& request, QString* why) const;
    ReceiverCall* startCall(const cm::SetupCallRqst& request, QString* why);
    ReceiverCall* knownCall(const cm::CallBase& callBase, uint32_t msgId);
    void endCall(ReceiverCall* call, const QString& origin);
    void send(const std::vector<uint8_t>& message);
    void finish(const QString& reason);

    int id_;
    QTcpSocket* socket_;
    QHostAddress peer_;
    Context context_;
    MessageFramer framer_;
    bool silent_ = false;
    bool finished_ = false;
    bool loggedIn_ = false;
    quint32 loginId_;
    std::map<cm::CallBase, ReceiverCall*> calls_;
};
