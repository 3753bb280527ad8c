// A datagram on the discovery socket, as any device on the LAN may send it:
// the reply parser must drop what is no reply and turn the rest into a
// record whose texts end inside their fields, and the client must take any
// record the engine hands it, terminated or not.
#include "DetectionCodec.h"
#include "QuietTraces.h"
#include "ServerList.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace {

bool terminatedInside(const char* field, std::size_t size) { return std::memchr(field, 0, size) != nullptr; }

void check(bool condition) {
    if (!condition)
        std::abort();
}

uint32_t sequenceOf(const uint8_t* data, std::size_t size) {
    // The sweep the reply claims to answer; the fuzzer then reaches the
    // fields instead of guessing the sequence number.
    uint32_t sequence = 0;
    if (size >= 12)
        for (int i = 0; i < 4; ++i)
            sequence |= uint32_t(data[8 + i]) << (8 * i);
    return sequence;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietTraces::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const uint32_t sender = htonl(0xC000020B);  // 192.0.2.11
    const auto reply = DetectionCodec::decodeReply(data, size, sequenceOf(data, size), sender);
    if (reply) {
        check(size >= DetectionCodec::kShortReplySize && size <= DetectionCodec::kReplySize);
        check(terminatedInside(reply->serial, sizeof reply->serial));
        check(terminatedInside(reply->name, sizeof reply->name));
        check(std::strcmp(reply->ip, "192.0.2.11") == 0);
        const auto info = ServerList::ServerInfo::fromRecord(*reply);
        check(info.ip == QLatin1String("192.0.2.11"));
        check(info.port == reply->port);
    }

    // Whatever bytes a record holds, the client reads only its fields.
    _ServerInfo raw;
    std::memset(&raw, 0, sizeof raw);
    std::memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
    const auto info = ServerList::ServerInfo::fromRecord(raw);
    check(info.serial.toUtf8().size() <= int(sizeof raw.serial) * 3);
    const _ServerInfo back = info.toRecord();
    check(terminatedInside(back.serial, sizeof back.serial));
    check(terminatedInside(back.ip, sizeof back.ip));
    check(terminatedInside(back.name, sizeof back.name));
    return 0;
}
