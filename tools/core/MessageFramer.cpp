/*
 * Reads the header at the front of the buffered bytes and cuts off at most one message per call,
 * so a caller repeats next() after an append until it stops returning Message.
 */
#include "MessageFramer.h"

#include "OrvelPdu.h"

MessageFramer::MessageFramer(quint32 maxMessageLength) : maxMessageLength_(maxMessageLength) {}

MessageFramer::Status MessageFramer::next(QByteArray* message) {
    cm::PduBase header;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pending_.constData());
    if (cm::decodeBase(bytes, static_cast<size_t>(pending_.size()), &header) != cm::kPduOk)
        return Status::NeedMore;
    // 64-bit sum: a body length near 4 GiB must not wrap round to a small total.
    const quint64 total = quint64(cm::kPduBaseSize) + header.bodyLength;
    // Nothing is removed here, so every later call reports Oversized again.
    if (total > maxMessageLength_)
        return Status::Oversized;
    if (quint64(pending_.size()) < total)
        return Status::NeedMore;
    *message = pending_.left(static_cast<int>(total));
    pending_.remove(0, static_cast<int>(total));
    return Status::Message;
}
