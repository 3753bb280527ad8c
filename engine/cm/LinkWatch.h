// Watches an established connection for a silent peer: once a second it asks
// the socket when the peer was last heard from (the keep-alive makes an idle
// but healthy peer answer every couple of seconds) and reports when that
// goes past SilentAfterMs, and again when the peer is heard once more. The
// socket's own give-up time then ends a connection that stays silent. IO
// thread: the reactor's timer calls it.
#pragma once

#include <ace/Event_Handler.h>

#include <functional>

namespace cm {

class LinkWatch : public ACE_Event_Handler {
public:
    static const int SilentAfterMs = 4000;
    static const int CheckIntervalMs = 1000;

    // changed(true) when the peer falls silent, changed(false) when it is
    // heard again.
    explicit LinkWatch(std::function<void(bool)> changed);
    ~LinkWatch() override;

    // Starts watching socket on reactor; stop() ends it. Safe to repeat.
    void start(ACE_Reactor* reactor, ACE_HANDLE socket);
    void stop();

    int handle_timeout(const ACE_Time_Value&, const void*) override;

private:
    const std::function<void(bool)> changed_;
    ACE_HANDLE socket_ = ACE_INVALID_HANDLE;
    long timer_ = -1;
    bool silent_ = false;
};

}  // namespace cm
