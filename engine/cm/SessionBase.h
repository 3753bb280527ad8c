// The transport half of a signalling session: user of one TCP connection,
// it cuts the byte stream into whole messages (28-byte header whose
// bodyLength, at offset 24, big-endian, gives the rest), sends whole messages
// through a 64 KiB buffer and an overflow queue, and turns the end of the
// connection into an orderly end of the session. Everything but the call
// table runs on the IO thread.
#pragma once

#include "IEvent.h"
#include "ITcpConnectionUser.h"
#include "OrvelPdu.h"

#include <ace/Message_Queue.h>
#include <ace/Null_Condition.h>
#include <ace/Null_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ACE_Message_Block;

namespace cm {

class Call;
class ICallUser;
class TcpConnection;

class SessionBase : public ITcpConnectionUser, public IEvent {
public:
    enum BufferState { BS_EMPTY = 0, BS_PART_HEADER = 1, BS_PART_BODY = 2 };

    static const unsigned int HeaderLength = 28;
    // The largest message that can be put together from several reads.
    static const unsigned int FrameCapacity = 8192;
    static const std::size_t SendBlockSize = 65536;
    // Why a session ends when the stream declares a message it cannot hold.
    static const int BadStreamReason = -11;

    explicit SessionBase(ICallUser* callUser);
    // Closes and deletes the connection; calls still in the table are not
    // told.
    ~SessionBase() override;
    SessionBase(const SessionBase&) = delete;
    SessionBase& operator=(const SessionBase&) = delete;

    void onData(const char* data, unsigned int length) override;
    int onOutput(int) override;
    int onClose(int reason) override;
    int onError(int reason) override;

    // One whole message, header included (length = 28 + bodyLength). It
    // points into the IO thread's read buffer or into the reassembly buffer
    // and is valid only during the call. May send and may end the session.
    virtual void onMessage(const char* message, int length) = 0;
    // Last word of a closed session.
    virtual void onSessionClose(int reason) = 0;

    // Releasing the event part deletes the session: posted to the IO thread,
    // it destroys the session there after everything posted before it.
    int run() override { return 0; }

    // 0 when sent or stored, -2 without a connection, -1 when it cannot be
    // stored (queue over its high-water mark). A write failure ends the
    // session through onError(-6) and still gives 0.
    int send(const char* message, int length);

    // The call table; safe from any thread (a lock guards it). Callbacks are
    // never made with the lock held.
    void putCall(const CallBase& key, const std::shared_ptr<Call>& call);
    void eraseCall(const CallBase& key);
    std::shared_ptr<Call> findCall(const CallBase& key) const;

    BufferState getBufferState() const { return bufferState; }
    unsigned int getFrameLength() const { return frameLength; }

protected:
    int doSend();
    int sendQueuedMsg();
    void setBufferState(BufferState state);

    // The connection is owned. Deletes it at once: never from inside one of
    // its own callbacks (onData, onOutput, onClose).
    void dropConnection();

    ICallUser* callUser;
    // Owned, but raw: ACE's connector and reactor hold the service handler
    // by its pointer, and it must outlive their callbacks (see dropConnection).
    TcpConnection* connection;
    std::atomic<std::uint32_t> loginId;
    std::atomic<bool> loggedIn;

private:
    // Ordered by loginId, then callNo.
    typedef std::map<CallBase, std::shared_ptr<Call>> CallTable;

    void consumeEmpty(const char*& data, unsigned int& length);
    void consumePartHeader(const char*& data, unsigned int& length);
    void consumePartBody(const char*& data, unsigned int& length);
    bool fillFrame(const char*& data, unsigned int& length, unsigned int missing);
    void breakStream();
    int enqueue(const char* message, std::size_t size);
    void dropQueueHead();
    int askForOutput();
    int withdrawOutput();
    std::vector<std::shared_ptr<Call>> callsInOrder() const;

    BufferState bufferState;
    CallTable calls;
    mutable ACE_Thread_Mutex callsLock;
    char frameBuffer[FrameCapacity];
    unsigned int frameLength;
    // ACE's message blocks are reference-counted: released, never deleted.
    ACE_Message_Block* sendBlock;
    ACE_Message_Queue<ACE_NULL_SYNCH> sendQueue;
    // A connection closed by the session from inside its own callback,
    // kept until it is safe to delete.
    TcpConnection* closedConnection;
    bool streamBroken;
    bool closed;
};

}  // namespace cm
