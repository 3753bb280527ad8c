#include "ServerDetector.h"

#include "DetectionCodec.h"
#include "EngineTrace.h"
#include "Ipv4Address.h"
#include "platform/LocalHost.h"
#include "platform/SocketErrors.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr int kConnectionResetPauseMs = 1000;

// From the system's random source (getrandom or the CPU's generator).
uint32_t unpredictableSequence() {
    try {
        return std::random_device()();
    } catch (const std::exception& e) {
        ENGINE_TRACE(kTraceWarning, "Steward::Steward", "no random source (%s): sweep numbers start from the clock",
                     e.what());
        return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

}  // namespace

ServerDetector::ServerDetector(StewardNotify* notify) : notify_(notify), sequence_(unpredictableSequence()) {
    if (socket_.open(kFirstLocalPort) != 0)
        return;
    try {
        receiveThread_ = std::thread([this] { receiveLoop(); });
    } catch (const std::system_error&) {
        socket_.close();
    }
}

ServerDetector::~ServerDetector() {
    if (receiveThread_.joinable())
        stop();
}

int ServerDetector::startSweep() {
    const uint32_t sequence = ++sequence_;
    // The sweep fails only when none of its requests went out; it then
    // reports the first error.
    bool sent = false;
    int firstError = 0;
    const auto send = [&](uint32_t address, unsigned interfaceIndex) {
        const int error = sendRequest(address, sequence, interfaceIndex);
        sent = sent || error == 0;
        if (firstError == 0)
            firstError = error;
    };

    const auto networks = platform::LocalHost::broadcastNetworks();
    std::vector<unsigned> interfaces;
    for (const auto& network : networks) {
        ENGINE_TRACE(kTraceInfo, "Steward::startServerDetecting", "%x", network.broadcast);
        send(network.broadcast, network.interfaceIndex);
        if (std::find(interfaces.begin(), interfaces.end(), network.interfaceIndex) == interfaces.end())
            interfaces.push_back(network.interfaceIndex);
    }
    // The limited broadcast goes out of each interface by itself: routed, it
    // would leave through the default route's interface alone, or fail where
    // there is no default route. With no interface known the routing table
    // decides, so that a computer without any network still says why.
    if (interfaces.empty())
        interfaces.push_back(0);
    for (const unsigned interfaceIndex : interfaces)
        send(htonl(INADDR_BROADCAST), interfaceIndex);
    return sent ? 0 : firstError;
}

int ServerDetector::detect(const _ServerInfo* host) {
    // A text that is no address is refused rather than read as 255.255.255.255,
    // which would turn the unicast into a broadcast.
    const std::optional<uint32_t> address =
        host ? Ipv4Address::parse(std::string_view(host->ip, strnlen(host->ip, sizeof host->ip))) : std::nullopt;
    if (!address)
        return platform::kErrorBadAddress;
    const auto request = DetectionCodec::encodeRequest(sequence_);
    return socket_.sendTo(htonl(*address), DetectionCodec::kReceiverPort, request.data(), request.size());
}

int ServerDetector::stop() {
    // tests/engine_boundary reads this line.
    ENGINE_TRACE(kTraceInfo, "Steward::stopServerDetecting", "stopServerDetecting now");
    socket_.stop();
    if (!receiveThread_.joinable())
        return -1;
    receiveThread_.join();
    socket_.close();
    return 0;
}

int ServerDetector::sendRequest(uint32_t address, uint32_t sequence, unsigned interfaceIndex) {
    const auto request = DetectionCodec::encodeRequest(sequence);
    const int error =
        socket_.sendTo(address, DetectionCodec::kReceiverPort, request.data(), request.size(), interfaceIndex);
    if (error != 0)
        // tests/engine_boundary reads this line.
        ENGINE_TRACE(kTraceError, "Steward::startServerDetecting", "sendto ret:%d", error);
    return error;
}

int ServerDetector::receiveLoop() {
    // tests/engine_boundary reads this line.
    ENGINE_TRACE(kTraceInfo, "Steward::recvProc", "Steward::recvProc running");

    uint8_t reply[DetectionCodec::kReplySize];
    for (;;) {
        const auto received = socket_.receive(reply, sizeof reply);
        switch (received.kind) {
            case platform::DiscoverySocket::Received::Datagram:
                report(reply, received.size, received.fromAddress);
                break;
            case platform::DiscoverySocket::Received::TooLong:
                ENGINE_TRACE_REPEATED(kTraceError, "Steward::recvProc",
                                      "recvfrom: a datagram longer than %d bytes dropped",
                                      static_cast<int>(sizeof reply));
                break;
            case platform::DiscoverySocket::Received::ConnectionReset:
                ENGINE_TRACE(kTraceError, "Steward::recvProc", "recvfrom: port unreachable reported, pausing");
                socket_.pause(kConnectionResetPauseMs);
                break;
            case platform::DiscoverySocket::Received::Failed:
                // A stop ends the loop on purpose; anything else is a failure.
                if (received.error == platform::kErrorShutdown)
                    // tests/engine_boundary reads this line.
                    ENGINE_TRACE(kTraceDebug, "Steward::recvProc", "recvfrom: stopped, socket closed");
                else
                    ENGINE_TRACE(kTraceError, "Steward::recvProc", "recvfrom failed: %d (%s), socket closed",
                                 received.error, std::strerror(received.error));
                socket_.close();
                return received.error;
        }
    }
}

void ServerDetector::report(const uint8_t* reply, std::size_t size, uint32_t sender) {
    const auto info = DetectionCodec::decodeReply(reply, size, sequence_, sender);
    if (!info)
        return;
    if (notify_ != nullptr)
        notify_->onServerDetected(&*info);
    ENGINE_TRACE(kTraceDebug, "Steward::recvProc", "onServerDetected ip:%s,name %s mask:%u", info->ip, info->name,
                 info->mask);
}
