#pragma once

#include <QByteArray>

// Cuts the signalling byte stream into whole messages (28-byte header plus
// the body length it declares). A declared length beyond the limit marks the
// stream as broken: no message of this protocol comes near it, so the bytes
// are garbage and there is no way to find the next header.
class MessageFramer {
public:
    enum class Status { NeedMore, Message, Oversized };

    explicit MessageFramer(quint32 maxMessageLength);

    void append(const QByteArray& bytes) { pending_.append(bytes); }
    // Takes the next whole message off the stream when there is one.
    Status next(QByteArray* message);

private:
    quint32 maxMessageLength_;
    QByteArray pending_;
};
