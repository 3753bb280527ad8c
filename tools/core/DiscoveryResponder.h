#pragma once

#include "ReceiverConfig.h"

#include <QByteArray>
#include <QObject>
#include <optional>

class EventLog;
class QUdpSocket;

// Answers detection requests: a datagram that starts with the request magic
// and holds a sequence number (the engine sends 80 bytes) gets a 380- or
// 384-byte reply naming this receiver and echoing that number. Anything else
// goes unanswered.
class DiscoveryResponder : public QObject {
    Q_OBJECT

public:
    DiscoveryResponder(const ReceiverConfig& config, EventLog& events, QObject* parent = nullptr);

    // Binds the discovery port on every address (broadcasts reach only a
    // wildcard socket); false with a message otherwise.
    bool start(QString* error);
    void setAnswering(bool answering) { answering_ = answering; }
    quint16 port() const;

    // The sequence number of a well-formed request.
    static std::optional<quint32> requestSequence(const QByteArray& datagram);
    static QByteArray reply(const ReceiverConfig& config, quint32 sequence);

private:
    void readRequests();

    const ReceiverConfig& config_;
    EventLog& events_;
    QUdpSocket* socket_;
    bool answering_ = true;
};
