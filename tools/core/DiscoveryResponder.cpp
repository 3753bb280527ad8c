/*
 * Answers UDP detection requests from the Qt event loop: readyRead drains the socket, a datagram's
 * length and magic are checked, and a reply of fixed layout goes back to the sender's address and
 * port and is logged. Parsing and building are static and touch no socket, so they work without a
 * bound responder. The configuration and the log are held by reference and must outlive the
 * responder.
 */
#include "DiscoveryResponder.h"

#include "EventLog.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr quint32 kRequestMagic = 0xFCFDFEFF;
constexpr quint32 kReplyMagic = 0x01EFCDAB;
constexpr int kMinRequestSize = 12;  // magic, a word, the sequence number

constexpr int kSequenceOffset = 8;
// The fields abut: 12 + 64 = 76 starts the name, and 76 + 296 = 372 starts the port.
constexpr int kSerialOffset = 12;
constexpr int kSerialSize = 64;
constexpr int kNameOffset = 76;
constexpr int kNameSize = 296;
constexpr int kPortOffset = 372;
constexpr int kVersionOffset = 374;
constexpr int kMaskOffset = 380;

constexpr int kLongReplySize = 384;

// Copies text into a fixed field, leaving room for the terminator.
void putText(uchar* field, int size, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The terminator itself is not written; it is there because reply starts from a zeroed array.
    // A 64-byte field takes at most 63 bytes of UTF-8.
    std::memcpy(field, bytes.constData(), static_cast<size_t>(std::min<int>(bytes.size(), size - 1)));
}

}  // namespace

DiscoveryResponder::DiscoveryResponder(const ReceiverConfig& config, EventLog& events, QObject* parent)
    : QObject(parent), config_(config), events_(events), socket_(new QUdpSocket(this)) {
    connect(socket_, &QUdpSocket::readyRead, this, &DiscoveryResponder::readRequests);
}

bool DiscoveryResponder::start(QString* error) {
    if (socket_->bind(QHostAddress::AnyIPv4, config_.discoveryPort))
        return true;
    *error = QStringLiteral("cannot bind UDP port %1: %2").arg(config_.discoveryPort).arg(socket_->errorString());
    return false;
}

// With a configured port of 0 the system picks one at bind, and this tells which.
quint16 DiscoveryResponder::port() const { return socket_->localPort(); }

std::optional<quint32> DiscoveryResponder::requestSequence(const QByteArray& datagram) {
    // The size is checked first because the sequence number is read from bytes 8 to 11.
    if (datagram.size() < kMinRequestSize)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(datagram.constData());
    if (qFromLittleEndian<quint32>(bytes) != kRequestMagic)
        return std::nullopt;
    return qFromLittleEndian<quint32>(bytes + kSequenceOffset);
}

QByteArray DiscoveryResponder::reply(const ReceiverConfig& config, quint32 sequence) {
    std::array<uchar, kLongReplySize> datagram{};
    uchar* bytes = datagram.data();
    // Magic and sequence number travel little-endian, the rest big-endian.
    qToLittleEndian<quint32>(kReplyMagic, bytes);
    qToLittleEndian<quint32>(sequence, bytes + kSequenceOffset);
    putText(bytes + kSerialOffset, kSerialSize, config.serial);
    putText(bytes + kNameOffset, kNameSize, config.name);
    qToBigEndian<quint16>(config.advertisedPort, bytes + kPortOffset);
    // The three 16-bit parts lie at 374, 376 and 378 and end where the mask begins.
    for (int i = 0; i < 3; ++i)
        qToBigEndian<quint16>(config.version[i], bytes + kVersionOffset + 2 * i);
    // A short reply simply ends before the mask.
    qToBigEndian<quint32>(config.effectiveMask(), bytes + kMaskOffset);
    // Copies the first replyLength bytes, so the length must not exceed the 384-byte array.
    return QByteArray(reinterpret_cast<const char*>(bytes), config.replyLength);
}

void DiscoveryResponder::readRequests() {
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram request = socket_->receiveDatagram();
        const auto sequence = requestSequence(request.data());
        // With answering off, requests are still taken off the socket but get neither a reply nor
        // a log line.
        if (!sequence || !answering_)
            continue;
        socket_->writeDatagram(reply(config_, *sequence), request.senderAddress(),
                               static_cast<quint16>(request.senderPort()));
        events_.write(QStringLiteral("discovery"), {{"from", request.senderAddress().toString()},
                                                    {"port", request.senderPort()},
                                                    {"sequence", static_cast<qint64>(*sequence)}});
    }
}
