#include "TcpConnection.h"

#include "EngineTrace.h"
#include "INewConnectionHandler.h"
#include "IOThread.h"
#include "ITcpConnectionUser.h"
#include "KeepAliveTiming.h"
#include "NewConnectionEvent.h"

#include <ace/Reactor.h>

#include <cerrno>
#include <cstdint>

namespace cm {

namespace {

const int ClosedReason = -6;
const std::size_t RemoteTextSize = 256;

// The log lines print addresses with %x: the low 32 bits are enough to tell
// connections apart in a trace.
unsigned int traceAddress(const void* object) {
    return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(object));
}

}  // namespace

TcpConnection::TcpConnection(INewConnectionHandler* handler, IOThread* thread)
    : user(0),
      handler(handler),
      thread(thread),
      opened(false),
      attemptReported(false),
      pendingEvent(0),
      linkWatch([this](bool silent) {
          if (user)
              user->onSilence(silent);
      }) {
    reactor(thread ? thread->reactor() : 0);
}

TcpConnection::~TcpConnection() {
    // tests/cm/SessionTransportTest reads this line.
    ENGINE_TRACE(kTraceDebug, "cm::TcpConnection::~TcpConnection", "~TcpConnection");
    close();
    if (pendingEvent)
        pendingEvent->disarm();
}

int TcpConnection::open(void*) {
    if (opened) {
        // tests/cm/TcpConnectionTest reads this line.
        ENGINE_TRACE(kTraceError, "cm::TcpConnection::open", "the connection obj already open!");
        return -1;
    }
    opened = true;
    peer().get_remote_addr(remoteAddr);
    char text[RemoteTextSize] = {};
    remoteAddr.addr_to_string(text, sizeof text - 1);
    remoteText = text;
    ENGINE_TRACE(kTraceDebug, "cm::TcpConnection::open", "New connection from %s fd:%d", remoteText.c_str(),
                 static_cast<int>(get_handle()));

    if (peer().enable(ACE_NONBLOCK) == -1)
        ENGINE_TRACE(kTraceError, "cm::TcpConnection::open", "can't set socket to NONBLOCK!");
    int on = 1;
    if (peer().set_option(SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == -1)
        ENGINE_TRACE(kTraceError, "cm::TcpConnection::open", "can't set socket SO_KEEPALIVE!");
    const int keepAliveError =
        setKeepAliveTiming(get_handle(), KeepAliveIdleMs, KeepAliveIntervalMs, SilentLinkGiveUpMs);
    if (keepAliveError != 0) {
        // tests/cm/TcpConnectionTest reads this line.
        ENGINE_TRACE(kTraceError, "cm::TcpConnection::open", "setting the keep-alive timing failed: %d",
                     keepAliveError);
        return failOpen();
    }
    if (!reactor() || reactor()->register_handler(this, ACE_Event_Handler::RWE_MASK) == -1) {
        ENGINE_TRACE(kTraceError, "cm::TcpConnection::open", "new connection, register handle failed.");
        return failOpen();
    }
    // tests/cm/TcpConnectionTest reads this line.
    ENGINE_TRACE(kTraceDebug, "cm::TcpConnection::open", "new connection from %s, obj=%x fd:%d", remoteText.c_str(),
                 traceAddress(this), static_cast<int>(get_handle()));
    linkWatch.start(reactor(), get_handle());
    postOutcome();
    return 0;
}

// The connector closes a connection whose open failed; with opened cleared
// again, handle_close reports that as a failed attempt, so the handler is
// not left waiting.
int TcpConnection::failOpen() {
    opened = false;
    return -1;
}

int TcpConnection::handle_input(ACE_HANDLE handle) {
    char* buffer = thread->readBuffer();
    const ssize_t count = peer().recv(buffer, IOThread::ReadBufferSize);
    // tests/cm/TcpConnectionTest reads this line.
    ENGINE_TRACE(kTraceDetail, "cm::TcpConnection::handle_input", "connection fd:%d recv %d byte",
                 static_cast<int>(handle), static_cast<int>(count));
    if (count > 0) {
        if (user)
            user->onData(buffer, static_cast<unsigned int>(count));
        return 0;
    }
    if (count == 0)
        // tests/cm/TcpConnectionTest reads this line.
        ENGINE_TRACE(kTraceDebug, "cm::TcpConnection::handle_input", "Socket fd:%d [%s] closed by peer end .",
                     static_cast<int>(handle), remoteText.c_str());
    else
        ENGINE_TRACE(kTraceError, "cm::TcpConnection::handle_input", "Socket fd:%d [%s] read error, will be closed.",
                     static_cast<int>(handle), remoteText.c_str());
    return -1;
}

int TcpConnection::handle_output(ACE_HANDLE) {
    if (user)
        user->onOutput(0);
    else if (reactor())
        // Nobody to write yet: a writable socket would wake the reactor
        // on every pass. The user asks again when it has bytes.
        reactor()->cancel_wakeup(this, ACE_Event_Handler::WRITE_MASK);
    return 0;
}

int TcpConnection::handle_exception(ACE_HANDLE) {
    ENGINE_TRACE(kTraceInfo, "cm::TcpConnection::handle_exception", "Connection handle_exception, remote %s",
                 remoteText.c_str());
    return endConnection();
}

int TcpConnection::handle_close(ACE_HANDLE handle, ACE_Reactor_Mask) {
    ENGINE_TRACE(kTraceInfo, "cm::TcpConnection::handle_close", "Connection closed, remote %s fd=%d",
                 remoteText.c_str(), static_cast<int>(handle));
    return endConnection();
}

// Clearing opened first makes the end reported once, through one path.
int TcpConnection::endConnection() {
    const bool wasOpened = opened;
    opened = false;
    if (wasOpened) {
        // A dead socket must not call back again (it stays writable and may
        // stay readable), even when no user is there to close it.
        leaveReactor();
        if (user)
            user->onClose(ClosedReason);
    } else {
        postOutcome();
    }
    return 0;
}

void TcpConnection::close() {
    // tests/cm/SessionTransportTest reads this line.
    ENGINE_TRACE(kTraceInfo, "cm::TcpConnection::close", "close connection %x", traceAddress(this));
    leaveReactor();
    opened = false;
    peer().close();
}

int TcpConnection::close(u_long flags) { return Base::close(flags); }

void TcpConnection::attach(ITcpConnectionUser* newUser) { user = newUser; }

void TcpConnection::forgetPendingEvent(NewConnectionEvent* event) {
    if (pendingEvent == event)
        pendingEvent = 0;
}

void TcpConnection::leaveReactor() {
    linkWatch.stop();
    if (reactor() && get_handle() != ACE_INVALID_HANDLE)
        reactor()->remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
}

void TcpConnection::postOutcome() {
    if (attemptReported || !handler || !thread)
        return;
    attemptReported = true;
    auto event = std::make_unique<NewConnectionEvent>(handler, this);
    // Taken, the queue releases it after it ran; until then this connection
    // may disarm it.
    if (thread->postEvent(event.get()) == 0)
        pendingEvent = event.release();
}

}  // namespace cm
