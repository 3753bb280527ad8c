#pragma once

#include "OrvelPdu.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A scripted sender: a blocking TCP socket speaking the signalling protocol
// through the engine's codec.
class SignallingClient {
public:
    struct Message {
        cm::PduBase header;
        std::vector<uint8_t> body;
    };

    SignallingClient() = default;
    ~SignallingClient();
    SignallingClient(const SignallingClient&) = delete;
    SignallingClient& operator=(const SignallingClient&) = delete;

    bool connectTo(const char* ip, uint16_t port);
    // The same from emulated host n of the surrounding netns-run: the socket
    // is made in that host's network namespace, as on-host runs a program.
    bool connectFromHost(int host, const char* ip, uint16_t port);
    // The connection's own port, as the receiver sees it come from.
    uint16_t localPort() const;
    bool sendBytes(const std::vector<uint8_t>& bytes);
    template <typename Body>
    bool send(const Body& body) {
        return sendBytes(cm::encodeMessage(body));
    }

    // The next whole message, or nothing when none came in time.
    std::optional<Message> receive(int timeoutMs = 10000);
    // The next message with that id, skipping others.
    std::optional<Message> receive(uint32_t msgId, int timeoutMs = 10000);
    // Whether the peer closes the connection within the time.
    bool closedByPeer(int timeoutMs = 10000);

    // Logs in and returns the response.
    std::optional<cm::LoginRsp> login(const std::string& pin);
    // Proposes a call as the engine does and returns the response.
    std::optional<cm::SetupCallRsp> setup(const cm::CallBase& call, const std::string& device, uint32_t mode = 2);

private:
    bool connectSocket(const char* ip, uint16_t port);
    bool readExactly(uint8_t* data, size_t length, int timeoutMs);

    int socket_ = -1;
};
