#include "SessionBase.h"

#include "EngineTrace.h"
#include "ICallUser.h"
#include "TcpConnection.h"

#include <ace/Message_Block.h>
#include <ace/Reactor.h>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace cm {

namespace {

const int WriteFailedReason = -6;
const unsigned int BodyLengthOffset = 24;

// Total length of the message whose header starts at header; wide enough
// for any bodyLength.
std::uint64_t messageTotal(const char* header) {
    std::uint32_t bodyLength;
    std::memcpy(&bodyLength, header + BodyLengthOffset, sizeof bodyLength);
    return SessionBase::HeaderLength + std::uint64_t(ntohl(bodyLength));
}

bool wouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

// A peer that has gone must give an error here, not a SIGPIPE that ends the
// program.
ssize_t writeSome(TcpConnection* connection, const char* bytes, std::size_t count) {
    return connection->peer().send(bytes, count, MSG_NOSIGNAL);
}

const ACE_Time_Value noWait = ACE_Time_Value::zero;

}  // namespace

SessionBase::SessionBase(ICallUser* callUser)
    : callUser(callUser),
      connection(0),
      loginId(0),
      loggedIn(false),
      bufferState(BS_EMPTY),
      frameLength(0),
      sendBlock(new ACE_Message_Block(SendBlockSize)),
      closedConnection(0),
      streamBroken(false),
      closed(false) {}

SessionBase::~SessionBase() {
    delete connection;
    delete closedConnection;
    sendBlock->release();
}

void SessionBase::onData(const char* data, unsigned int length) {
    ENGINE_TRACE(kTraceDebug, "cm::SessionBase::onData", "session recv %d bytes", static_cast<int>(length));
    while (length > 0 && !streamBroken) {
        switch (bufferState) {
            case BS_EMPTY: consumeEmpty(data, length); break;
            case BS_PART_HEADER: consumePartHeader(data, length); break;
            case BS_PART_BODY: consumePartBody(data, length); break;
        }
    }
}

void SessionBase::consumeEmpty(const char*& data, unsigned int& length) {
    // Messages whole within this read go up straight from the read buffer,
    // one after the other. (Locals, so that they stay in registers across
    // the calls.)
    const char* next = data;
    unsigned int left = length;
    std::uint64_t total = 0;
    while (left >= HeaderLength && (total = messageTotal(next)) <= left) {
        onMessage(next, static_cast<int>(total));
        next += total;
        left -= static_cast<unsigned int>(total);
    }
    data = next;
    length = left;
    if (length == 0)
        return;
    if (length >= HeaderLength && total > FrameCapacity) {
        breakStream();
        return;
    }
    const BufferState partial = length < HeaderLength ? BS_PART_HEADER : BS_PART_BODY;
    fillFrame(data, length, length);
    setBufferState(partial);
}

void SessionBase::consumePartHeader(const char*& data, unsigned int& length) {
    if (!fillFrame(data, length, HeaderLength - frameLength))
        return;
    if (messageTotal(frameBuffer) > FrameCapacity) {
        breakStream();
        return;
    }
    setBufferState(BS_PART_BODY);
    // A header-only message is complete now, even if this read ends here.
    consumePartBody(data, length);
}

void SessionBase::consumePartBody(const char*& data, unsigned int& length) {
    const unsigned int total = static_cast<unsigned int>(messageTotal(frameBuffer));
    if (!fillFrame(data, length, total - frameLength))
        return;
    onMessage(frameBuffer, static_cast<int>(total));
    setBufferState(BS_EMPTY);
    frameLength = 0;
}

// Moves up to missing bytes of the read into the frame; true when all of
// them were there.
bool SessionBase::fillFrame(const char*& data, unsigned int& length, unsigned int missing) {
    const unsigned int count = length < missing ? length : missing;
    std::memcpy(frameBuffer + frameLength, data, count);
    frameLength += count;
    data += count;
    length -= count;
    return count == missing;
}

// The stream declared a message that cannot be put together: from here on
// its boundaries are unknown, so the session ends instead of guessing.
void SessionBase::breakStream() {
    streamBroken = true;
    frameLength = 0;
    if (bufferState != BS_EMPTY)
        setBufferState(BS_EMPTY);
    onError(BadStreamReason);
}

void SessionBase::setBufferState(BufferState state) {
    // tests/cm/SessionFramingTest reads this line.
    ENGINE_TRACE(kTraceInfo, "cm::SessionBase::setBufferState", "BufferState from %d to %d",
                 static_cast<int>(bufferState), static_cast<int>(state));
    bufferState = state;
}

int SessionBase::send(const char* message, int length) {
    if (!connection) {
        // tests/cm/SessionFramingTest reads this line.
        ENGINE_TRACE(kTraceError, "cm::SessionBase::send", "session send, no connection!");
        return -2;
    }
    if (!message || length <= 0)
        return -1;
    const std::size_t size = static_cast<std::size_t>(length);
    // While anything is queued, new messages go behind it: order is kept.
    if (sendQueue.is_empty() && sendBlock->space() >= size) {
        if (sendBlock->copy(message, size) == -1)
            return -1;
    } else if (enqueue(message, size) == -1) {
        return -1;
    }
    onOutput(0);
    return 0;
}

int SessionBase::enqueue(const char* message, std::size_t size) {
    ACE_Message_Block* block = new ACE_Message_Block(size);
    block->copy(message, size);
    ACE_Time_Value timeout = noWait;
    // Refused once the queued bytes have reached the high-water mark.
    if (sendQueue.enqueue_tail(block, &timeout) == -1) {
        block->release();
        return -1;
    }
    return 0;
}

int SessionBase::onOutput(int) {
    const int result = doSend();
    if (result < 0)
        return onError(WriteFailedReason);
    return result;
}

int SessionBase::doSend() {
    const std::size_t pending = sendBlock->length();
    // tests/cm/SessionTransportTest reads this line.
    ENGINE_TRACE(kTraceDebug, "cm::SessionBase::doSend", "session, doSend buf:%d.\n", static_cast<int>(pending));
    if (pending == 0)
        return sendQueuedMsg();
    const ssize_t written = writeSome(connection, sendBlock->rd_ptr(), pending);
    if (written == 0) {
        ENGINE_TRACE(kTraceDebug, "cm::SessionBase::doSend", "session, doSend buf len:%d n:%d.\n",
                     static_cast<int>(pending), 0);
        return -1;
    }
    if (written < 0) {
        const int error = errno;
        if (wouldBlock(error))
            return askForOutput();
        // tests/cm/SessionTransportTest reads this line.
        ENGINE_TRACE(kTraceDebug, "cm::SessionBase::doSend", "session, doSend buf len:%d n:%d errno:%d.\n",
                     static_cast<int>(pending), -1, error);
        return -1;
    }
    if (static_cast<std::size_t>(written) < pending) {
        sendBlock->rd_ptr(static_cast<std::size_t>(written));
        sendBlock->crunch();
        return askForOutput();
    }
    sendBlock->reset();
    return sendQueuedMsg();
}

// Writes at most the head of the queue. The head is only looked at until it
// has gone out completely, so a partly written message keeps its place and
// cannot be refused on its way back into a full queue.
int SessionBase::sendQueuedMsg() {
    ENGINE_TRACE(kTraceDebug, "cm::SessionBase::sendQueuedMsg", "session, sendQueuedMsg.");
    if (sendQueue.is_empty())
        return withdrawOutput();
    ACE_Message_Block* head = 0;
    ACE_Time_Value timeout = noWait;
    if (sendQueue.peek_dequeue_head(head, &timeout) == -1)
        return -1;
    const std::size_t length = head->length();
    const ssize_t written = writeSome(connection, head->rd_ptr(), length);
    if (written < 0 && wouldBlock(errno))
        return askForOutput();
    if (written <= 0) {
        dropQueueHead();
        return -1;
    }
    if (static_cast<std::size_t>(written) < length) {
        head->rd_ptr(static_cast<std::size_t>(written));
        sendQueue.message_length(sendQueue.message_length() - static_cast<std::size_t>(written));
        return askForOutput();
    }
    dropQueueHead();
    return sendQueue.is_empty() ? withdrawOutput() : 0;
}

void SessionBase::dropQueueHead() {
    ACE_Message_Block* head = 0;
    ACE_Time_Value timeout = noWait;
    if (sendQueue.dequeue_head(head, &timeout) != -1)
        head->release();
}

int SessionBase::askForOutput() {
    ACE_Reactor* reactor = connection->reactor();
    if (!reactor)
        return -2;
    return reactor->schedule_wakeup(connection, ACE_Event_Handler::WRITE_MASK) == -1 ? -1 : 0;
}

int SessionBase::withdrawOutput() {
    ACE_Reactor* reactor = connection->reactor();
    if (!reactor)
        return -2;
    return reactor->cancel_wakeup(connection, ACE_Event_Handler::WRITE_MASK) == -1 ? -1 : 0;
}

int SessionBase::onError(int reason) {
    // tests/cm/SessionFramingTest and SessionTransportTest reads this line.
    ENGINE_TRACE(kTraceError, "cm::SessionBase::onError", "session onError for reason %d.", reason);
    return onClose(reason);
}

int SessionBase::onClose(int reason) {
    // A call told of the end may send, and a failing send would end the
    // session again.
    if (closed)
        return 0;
    closed = true;
    // tests/cm/SessionTransportTest reads this line.
    ENGINE_TRACE(kTraceInfo, "cm::SessionBase::onClose", "session onClose for reason %d.", reason);
    // Told from a copy, so that a call user may change the table meanwhile.
    const std::vector<std::shared_ptr<Call>> ending = callsInOrder();
    for (const std::shared_ptr<Call>& call : ending) {
        int why = reason;
        if (callUser)
            callUser->onCallEnd(call, why);
    }
    {
        ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, callsLock, -1);
        calls.clear();
    }
    if (connection) {
        connection->close();
        // This may run inside the connection's own callback: it is kept
        // until the session goes.
        delete closedConnection;
        closedConnection = connection;
        connection = 0;
    }
    onSessionClose(reason);
    return 0;
}

void SessionBase::dropConnection() {
    delete connection;
    connection = 0;
}

void SessionBase::putCall(const CallBase& key, const std::shared_ptr<Call>& call) {
    ACE_GUARD(ACE_Thread_Mutex, guard, callsLock);
    calls[key] = call;
}

void SessionBase::eraseCall(const CallBase& key) {
    ACE_GUARD(ACE_Thread_Mutex, guard, callsLock);
    calls.erase(key);
}

std::shared_ptr<Call> SessionBase::findCall(const CallBase& key) const {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, callsLock, std::shared_ptr<Call>());
    const CallTable::const_iterator found = calls.find(key);
    return found == calls.end() ? std::shared_ptr<Call>() : found->second;
}

std::vector<std::shared_ptr<Call>> SessionBase::callsInOrder() const {
    std::vector<std::shared_ptr<Call>> ordered;
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, callsLock, ordered);
    for (const CallTable::value_type& entry : calls)
        ordered.push_back(entry.second);
    return ordered;
}

}  // namespace cm
