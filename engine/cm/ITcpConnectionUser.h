// What a TCP connection tells the one who uses it. All calls come on the IO
// thread, from inside the connection's reactor callbacks.
#pragma once

namespace cm {

class ITcpConnectionUser {
public:
    // length >= 1 bytes were read; data points into the IO thread's shared
    // read buffer and is valid only during the call.
    virtual void onData(const char* data, unsigned int length) = 0;
    // The socket takes more output (the argument is always 0).
    virtual int onOutput(int) = 0;
    // The connection was closed by the peer or failed; reason is -6.
    virtual int onClose(int reason) = 0;
    // An error on the user's own side; the connection never calls it.
    virtual int onError(int reason) = 0;
    // The peer has sent nothing, not even an acknowledgement, for a while
    // (true), or is heard again (false).
    virtual void onSilence(bool /*silent*/) {}
    virtual ~ITcpConnectionUser() = default;
};

}  // namespace cm
