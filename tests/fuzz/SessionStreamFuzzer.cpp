// The signalling byte stream as a network may deliver it: any bytes, cut
// into reads anywhere. The session must hand up exactly the messages the
// stream holds, whole and in order, and when it cannot (a message longer than
// it can put together) end the session instead of handing up anything else.
#include "ICallUser.h"
#include "QuietTraces.h"
#include "SessionBase.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

uint32_t bodyLengthAt(const uint8_t* header) {
    return uint32_t(header[24]) << 24 | uint32_t(header[25]) << 16 | uint32_t(header[26]) << 8 | header[27];
}

struct Span {
    std::size_t offset;
    std::size_t length;
};

// The whole messages at the start of the stream, as the framing defines them.
std::vector<Span> messagesIn(const uint8_t* data, std::size_t size) {
    std::vector<Span> spans;
    std::size_t offset = 0;
    while (size - offset >= cm::SessionBase::HeaderLength) {
        const uint64_t total = uint64_t(cm::SessionBase::HeaderLength) + bodyLengthAt(data + offset);
        if (total > size - offset)
            break;
        spans.push_back({offset, std::size_t(total)});
        offset += std::size_t(total);
    }
    return spans;
}

class NoCalls : public cm::ICallUser {
public:
    void onCallIn(std::shared_ptr<cm::Call>, const cm::_CallInfo&, const cm::_MediaDesp&) override { std::abort(); }
    void onCallAccepted(std::shared_ptr<cm::Call>, const cm::_MediaDesp&) override { std::abort(); }
    void onCallRejected(std::shared_ptr<cm::Call>, const int&) override { std::abort(); }
    void onConnectCall(std::shared_ptr<cm::Call>, const cm::_MediaDesp&) override { std::abort(); }
    void onCallEnd(std::shared_ptr<cm::Call>, const int&) override { std::abort(); }
    void onCallUpdate(std::shared_ptr<cm::Call>, const cm::_MediaDesp&) override { std::abort(); }
    void onRequestIFrame(std::shared_ptr<cm::Call>) override { std::abort(); }
};

class RecordingSession : public cm::SessionBase {
public:
    explicit RecordingSession(cm::ICallUser* user) : SessionBase(user) {}

    void onMessage(const char* message, int length) override {
        check(!ended);
        check(length >= int(HeaderLength));
        check(uint64_t(length) == HeaderLength + bodyLengthAt(reinterpret_cast<const uint8_t*>(message)));
        messages.emplace_back(message, message + length);
    }
    void onSessionClose(int) override {
        check(!ended);
        ended = true;
    }

    std::vector<std::vector<char>> messages;
    bool ended = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietTraces::install();
    return 0;
}

// The first byte seeds the cuts between reads; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::minstd_rand cuts(data[0]);
    // Reads from 1 byte up to a little past the reassembly buffer.
    std::uniform_int_distribution<std::size_t> readSize(1, cm::SessionBase::FrameCapacity + 64);
    const uint8_t* stream = data + 1;
    const std::size_t streamSize = size - 1;

    NoCalls noCalls;
    RecordingSession session(&noCalls);
    for (std::size_t offset = 0; offset < streamSize && !session.ended;) {
        const std::size_t n = data[0] == 0 ? streamSize : std::min(readSize(cuts), streamSize - offset);
        session.onData(reinterpret_cast<const char*>(stream + offset), unsigned(n));
        offset += n;
    }

    const std::vector<Span> expected = messagesIn(stream, streamSize);
    check(session.messages.size() <= expected.size());
    for (std::size_t i = 0; i < session.messages.size(); ++i) {
        const auto& got = session.messages[i];
        check(got.size() == expected[i].length);
        check(std::memcmp(got.data(), stream + expected[i].offset, got.size()) == 0);
    }
    // A message of the stream that was not handed up must have ended the
    // session; a silent stall would hang the login or the call.
    if (session.messages.size() < expected.size())
        check(session.ended);
    return 0;
}
