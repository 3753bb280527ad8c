/*
 * Plays the receiving end of a signalling connection, so that a test can drive a client step by
 * step. The constructor opens the listener, accept() takes a client, and reading and sending then
 * work on that one connection. A message is read as a fixed-size header, then a body of the length
 * it gives. The login and call steps are built on these whole messages and must follow the order
 * in which the client sends.
 */
#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

ScriptedPeer::ScriptedPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one at bind; getsockname() then reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("scripted peer cannot listen");
    port_ = ntohs(address.sin_port);
}

ScriptedPeer::~ScriptedPeer() {
    drop();
    ::close(listener_);
}

bool ScriptedPeer::accept(int timeoutMs) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, timeoutMs) != 1)
        return false;
    // Dropped only after the wait succeeded: a time-out leaves the earlier connection open.
    drop();
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
}

// TCP may deliver the bytes in pieces, hence the loop. The time limit starts afresh for each
// piece, and a count of 0 (a message without a body) succeeds without waiting.
bool ScriptedPeer::readExactly(uint8_t* into, size_t count, int timeoutMs) {
    while (count > 0) {
        pollfd waiting{connection_, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) != 1)
            return false;
        const ssize_t got = ::recv(connection_, into, count, 0);
        if (got <= 0)
            return false;
        into += got;
        count -= size_t(got);
    }
    return true;
}

std::vector<uint8_t> ScriptedPeer::readMessage(int timeoutMs) {
    std::vector<uint8_t> message(cm::kPduBaseSize);
    cm::PduBase header;
    if (connection_ < 0 || !readExactly(message.data(), message.size(), timeoutMs) ||
        cm::decodeBase(message.data(), message.size(), &header) != cm::kPduOk)
        return {};
    message.resize(cm::kPduBaseSize + header.bodyLength);
    if (!readExactly(message.data() + cm::kPduBaseSize, header.bodyLength, timeoutMs))
        return {};
    return message;
}

cm::PduBase ScriptedPeer::readHeader(std::vector<uint8_t>& message, int timeoutMs) {
    message = readMessage(timeoutMs);
    cm::PduBase header;
    cm::decodeBase(message.data(), message.size(), &header);
    return header;
}

bool ScriptedPeer::send(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (connection_ >= 0 && sent < bytes.size()) {
        // May take only part of the bytes. MSG_NOSIGNAL turns a write to a closed connection into
        // an error instead of a SIGPIPE, which would end the test process.
        const ssize_t n = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return sent == bytes.size();
}

void ScriptedPeer::drop() {
    if (connection_ >= 0)
        ::close(connection_);
    connection_ = -1;
}

// Unread bytes are thrown away one by one until recv() reports the end or an error; both count as
// closed, as does having no connection.
bool ScriptedPeer::sawClose(int timeoutMs) {
    uint8_t byte;
    while (connection_ >= 0) {
        pollfd waiting{connection_, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) != 1)
            return false;
        if (::recv(connection_, &byte, 1, 0) <= 0)
            return true;
    }
    return true;
}

cm::LoginRqst ScriptedPeer::answerLogin(int32_t result, uint32_t loginId, uint32_t aux) {
    cm::LoginRqst request;
    const auto message = readMessage();
    // Without a request of exactly this size the caller gets a default one, and the answer goes
    // out all the same.
    if (message.size() == cm::kPduBaseSize + cm::kLoginRqstSize)
        cm::decodeLoginRqst(message.data() + cm::kPduBaseSize, cm::kLoginRqstSize, &request);
    cm::LoginRsp response;
    response.result = result;
    response.loginId = loginId;
    response.aux = aux;
    send(cm::encodeMessage(response));
    return request;
}

cm::CallBase ScriptedPeer::readSetup(int timeoutMs) {
    std::vector<uint8_t> message;
    cm::SetupCallRqst request;
    const uint32_t msgId = readHeader(message, timeoutMs).msgId;
    EXPECT_EQ(msgId, uint32_t(cm::kSetupCallRqst));
    // EXPECT_EQ does not leave the function, so this keeps another message's body out of the
    // set-up decoder.
    if (msgId == uint32_t(cm::kSetupCallRqst))
        cm::decodeSetupCallRqst(message.data() + cm::kPduBaseSize, message.size() - cm::kPduBaseSize, &request);
    return request.call;
}

void ScriptedPeer::acceptCall(const cm::CallBase& key, uint16_t videoPort, uint16_t audioPort) {
    cm::SetupCallRsp accepted;
    accepted.call = key;
    accepted.media = cm::clientMediaDesp();
    accepted.media.endpoint2.port = videoPort;
    accepted.media.endpoint1.port = audioPort;
    send(cm::encodeMessage(accepted));
}
