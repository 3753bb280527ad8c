// A receiver played by the test: a plain TCP listener on the loopback that
// reads and writes whole signalling messages. Every wait is bounded.
#pragma once

#include "OrvelPdu.h"

#include <cstdint>
#include <vector>

class ScriptedPeer {
public:
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return port_; }
    // true once a client has connected within the time.
    bool accept(int timeoutMs = 5000);
    // One whole message (header included); empty on time-out or close.
    std::vector<uint8_t> readMessage(int timeoutMs = 5000);
    // The message's header, or a zero header when none came.
    cm::PduBase readHeader(std::vector<uint8_t>& message, int timeoutMs = 5000);
    // false when the connection is closed or broke before all bytes went.
    bool send(const std::vector<uint8_t>& bytes);
    // Closes the accepted connection (the listener stays).
    void drop();
    // Whether the client closed its side within the time.
    bool sawClose(int timeoutMs = 5000);

    // Logs the client in: reads its login request, answers result/loginId.
    cm::LoginRqst answerLogin(int32_t result, uint32_t loginId, uint32_t aux = 7);
    // Reads the client's call set-up request (a test failure when another
    // message comes); the call's key.
    cm::CallBase readSetup(int timeoutMs = 5000);
    // Accepts the call, to be streamed to the given UDP ports.
    void acceptCall(const cm::CallBase& key, uint16_t videoPort, uint16_t audioPort);

private:
    bool readExactly(uint8_t* into, size_t count, int timeoutMs);

    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
};
