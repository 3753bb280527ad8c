// A client session: connects to one receiver, logs in, makes the calls and
// turns every message the receiver sends into a callback. Login, the
// message handlers and the session's end run on the IO thread; createCall
// and destroyCall run on the caller's thread and are safe against it through
// the transport's locked call table and its atomic login state.
#pragma once

#include "ClientSession.h"
#include "INewConnectionHandler.h"
#include "SessionAddress.h"
#include "SessionBase.h"

#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace cm {

class CallAgent;
class IClientSessionUser;
class IOThread;
class TcpConnector;
class ThreadProxy;

class ClientSessionImp : public ClientSession, public INewConnectionHandler, public SessionBase {
public:
    ClientSessionImp(const std::shared_ptr<IClientSessionUser>& sessionUser, ICallUser* callUser, IOThread* ioThread,
                     const SessionAddress* localAddress, const SessionAddress& serverAddress);
    // Runs on the IO thread. A pending connect attempt is cancelled; calls
    // still held elsewhere stop sending.
    ~ClientSessionImp() override;

    int login(const std::string& user, const std::string& pin) override;
    std::shared_ptr<Call> createCall(ICallUser* callUser) override;
    int destroyCall(const std::shared_ptr<Call>& call) override;

    void onNewConnection(TcpConnection* connection) override;
    void onMessage(const char* message, int length) override;
    void onSessionClose(int reason) override;
    void onSilence(bool silent) override;

private:
    int loginInIoThread(const std::string& user, const std::string& pin);
    void sendLoginRqst();
    int handleLoginRsp(const uint8_t* body, size_t length);
    int handleSetupCallRsp(const uint8_t* body, size_t length);
    int handleModifyCallRqst(const uint8_t* body, size_t length);
    int handleHangupCallRqst(const uint8_t* body, size_t length);
    int handleIFrameRqst(const uint8_t* body, size_t length);
    // The steps every call message shares: decode (a failure is reported as
    // -11), find the call (an unknown one as -13), then deliver.
    template <class Body, class Decoder, class Deliver>
    int handleCallMessage(const uint8_t* body, size_t length, Decoder decode, Deliver deliver);
    // Decoder failure: onError(-11) and the decoder's error.
    int badBody(int decodeResult);
    // The call named by a received message, or null after onError(-13).
    std::shared_ptr<Call> knownCall(const CallBase& key);

    std::shared_ptr<IClientSessionUser> sessionUser;
    IOThread* ioThread;
    std::shared_ptr<ThreadProxy> proxy;
    std::string userName;
    std::string pin;
    uint32_t aux = 0;
    SessionAddress localAddress;
    SessionAddress serverAddress;
    std::unique_ptr<TcpConnector> connector;
    std::atomic<uint32_t> callCounter{1};
    // Every agent made here, so that the destructor can stop the ones that
    // outlive the session from sending through it.
    std::mutex agentsLock;
    std::vector<std::weak_ptr<CallAgent>> agents;
};

}  // namespace cm
