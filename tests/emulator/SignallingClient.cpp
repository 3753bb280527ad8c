/*
 * Runs a blocking TCP client that frames each signalling message as a fixed-size header followed
 * by a body of the length the header declares. One of the connect calls has to come first, because
 * it creates the descriptor that sending, polling and the destructor share. Incoming messages are
 * assembled by readExactly, once for the header and once for the body, and login and setup each
 * run one request and response on top of that. Failures come back as false, 0 or an empty
 * optional, so the calling test decides what they mean.
 */
#include "SignallingClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

SignallingClient::~SignallingClient() {
    if (socket_ >= 0)
        ::close(socket_);
}

namespace {

// A TCP socket in emulated host n's network namespace, made on a thread of
// its own: only that thread moves there, and the socket stays in it.
int socketOnHost(int host) {
    int made = -1;
    // The immediate join is what lets the lambda write to made by reference. The result stays -1
    // when the namespace cannot be opened or entered.
    std::thread([&] {
        const std::string path = "/run/netns/host" + std::to_string(host);
        const int space = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (space < 0)
            return;
        if (::setns(space, CLONE_NEWNET) == 0)
            made = ::socket(AF_INET, SOCK_STREAM, 0);
        ::close(space);
    }).join();
    return made;
}

}  // namespace

bool SignallingClient::connectTo(const char* ip, uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    return connectSocket(ip, port);
}

bool SignallingClient::connectFromHost(int host, const char* ip, uint16_t port) {
    socket_ = socketOnHost(host);
    // The check on the descriptor comes first, so no connect is tried when the namespace or the
    // socket failed.
    return socket_ >= 0 && connectSocket(ip, port);
}

bool SignallingClient::connectSocket(const char* ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    return ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Returns 0 when the socket has no address to report, for example before a connect call has made
// one.
uint16_t SignallingClient::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool SignallingClient::sendBytes(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole test process. The kernel may take only part of the bytes,
        // hence the loop over the rest.
        const ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool SignallingClient::readExactly(uint8_t* data, size_t length, int timeoutMs) {
    // One deadline covers all the pieces: with 1000 ms allowed and a first piece after 400 ms, the
    // rest has about 600 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < length) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{socket_, POLLIN, 0};
        // The count is checked before poll because a negative timeout would make poll wait without
        // limit. Less than a whole millisecond rounds down to 0 and counts as expired.
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t n = ::recv(socket_, data + got, length - got, 0);
        // A return of 0 means the peer closed midway; the bytes already read are then given up.
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::optional<SignallingClient::Message> SignallingClient::receive(int timeoutMs) {
    uint8_t header[cm::kPduBaseSize];
    Message message;
    // The header and the body each get the full timeout, so one call can last nearly twice
    // timeoutMs.
    if (!readExactly(header, sizeof header, timeoutMs) ||
        cm::decodeBase(header, sizeof header, &message.header) != cm::kPduOk)
        return std::nullopt;
    // The body is sized only after the header has decoded. A declared length of 0 gives an empty
    // body, and the read below then succeeds without touching the socket.
    message.body.resize(message.header.bodyLength);
    if (!readExactly(message.body.data(), message.body.size(), timeoutMs))
        return std::nullopt;
    return message;
}

// Skipped messages are lost to later calls, and the timeout starts anew after each one.
std::optional<SignallingClient::Message> SignallingClient::receive(uint32_t msgId, int timeoutMs) {
    for (;;) {
        auto message = receive(timeoutMs);
        if (!message || message->header.msgId == msgId)
            return message;
    }
}

// Reads and discards whatever still arrives, so a message not yet received is gone afterwards.
// Polling in 100 ms slices means the call can overrun its limit by about one slice.
bool SignallingClient::closedByPeer(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t scratch[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(socket_, scratch, sizeof scratch, 0);
        // A reset counts as closing too: TCP sends one when the peer closes with our bytes still
        // unread.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
    }
    return false;
}

// A refusal is still a response, so callers have to check its result field; an empty optional
// means that no decodable answer came.
std::optional<cm::LoginRsp> SignallingClient::login(const std::string& pin) {
    cm::LoginRqst request;
    cm::setText(request.user, "pc-client");
    cm::setText(request.pin, pin);
    if (!send(request))
        return std::nullopt;
    const auto message = receive(cm::kLoginRsp);
    cm::LoginRsp response;
    if (!message || cm::decodeLoginRsp(message->body.data(), message->body.size(), &response) != 0)
        return std::nullopt;
    return response;
}

std::optional<cm::SetupCallRsp> SignallingClient::setup(const cm::CallBase& call, const std::string& device,
                                                        uint32_t mode) {
    cm::SetupCallRqst request;
    request.call = call;
    request.media = cm::clientMediaDesp();
    request.media.format2.mode = mode;
    cm::setText(request.equipment.deviceName, device);
    cm::setText(request.equipment.ipAddress, "127.0.0.1");
    cm::setText(request.equipment.macAddress, "00-00-00-00-00-00");
    request.equipment.deviceKind = 5;
    if (!send(request))
        return std::nullopt;
    const auto message = receive(cm::kSetupCallRsp);
    cm::SetupCallRsp response;
    if (!message || cm::decodeSetupCallRsp(message->body.data(), message->body.size(), &response) != 0)
        return std::nullopt;
    return response;
}
