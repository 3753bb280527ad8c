// What discovery writes to the log while a neighbour floods it: the test
// plays the receiver on the loopback of a namespace of its own and records
// the engine's trace lines itself (TraceRecorder).
#include "DetectionCodec.h"
#include "ServerDetector.h"
#include "TraceRecorder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class SerialNotify : public StewardNotify {
public:
    void onServerDetected(const _ServerInfo* info) override {
        if (std::strcmp(info->serial, "AFTER") == 0)
            reported = true;
    }
    void onCallEnd(const Reason&) override {}
    void onCallUpdate(bool) override {}
    std::atomic<bool> reported{false};
};

// The receiver's side: a UDP socket on 127.0.0.1 at the detection port.
class LoopbackReceiver {
public:
    LoopbackReceiver() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = loopback(DetectionCodec::kReceiverPort);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind the detection port");
    }
    ~LoopbackReceiver() { ::close(fd_); }

    // The sequence number of the next request, or nothing in time.
    bool readSequence(uint32_t& sequence) {
        pollfd readable{fd_, POLLIN, 0};
        uint8_t request[DetectionCodec::kRequestSize] = {};
        if (::poll(&readable, 1, 10000) != 1 || ::recv(fd_, request, sizeof request, 0) != sizeof request)
            return false;
        sequence = uint32_t(request[8]) | uint32_t(request[9]) << 8 | uint32_t(request[10]) << 16 |
                   uint32_t(request[11]) << 24;
        return true;
    }

    void sendTo(uint16_t port, const std::vector<uint8_t>& datagram) {
        const sockaddr_in to = loopback(port);
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    static std::vector<uint8_t> reply(uint32_t sequence, const char* serial) {
        std::vector<uint8_t> bytes(DetectionCodec::kReplySize, 0);
        const uint8_t magic[] = {0xAB, 0xCD, 0xEF, 0x01};
        std::memcpy(bytes.data(), magic, sizeof magic);
        for (int i = 0; i < 4; ++i)
            bytes[8 + i] = uint8_t(sequence >> (8 * i));
        std::strcpy(reinterpret_cast<char*>(bytes.data() + 12), serial);
        return bytes;
    }

private:
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    int fd_;
};

TEST(DiscoveryTrace, AFloodOfOversizedDatagramsIsLoggedOnceWithItsUsualText) {
    cmtest::TraceRecorder& trace = cmtest::TraceRecorder::instance();
    LoopbackReceiver receiver;
    SerialNotify notify;
    ServerDetector detector(&notify);
    _ServerInfo self{};
    std::strcpy(self.ip, "127.0.0.1");
    ASSERT_EQ(detector.detect(&self), 0);
    uint32_t sequence = 0;
    ASSERT_TRUE(receiver.readSequence(sequence));

    const std::vector<uint8_t> oversized(DetectionCodec::kReplySize + 16, 0xAB);
    for (int i = 0; i < 2000; ++i)
        receiver.sendTo(detector.localPort(), oversized);
    // A good reply after them tells when the detector has read the flood
    // (the loopback may drop some of it, and then this too: it goes again).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!notify.reported && std::chrono::steady_clock::now() < deadline) {
        receiver.sendTo(detector.localPort(), LoopbackReceiver::reply(sequence, "AFTER"));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(notify.reported);
    EXPECT_EQ(trace.count("recvfrom: a datagram longer than"), 1);
    const int first = trace.find("recvfrom: a datagram longer than");
    ASSERT_GE(first, 0);
    const std::string text = trace.lines()[first].text;
    EXPECT_EQ(text.substr(text.find("(Steward::recvProc)")),
              "(Steward::recvProc) recvfrom: a datagram longer than 384 bytes dropped");
}

}  // namespace
