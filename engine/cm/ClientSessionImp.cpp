/*
 * Runs the signalling with one receiver: connect, log in, then pass call messages between the
 * engine's users and the wire. login() starts the connection attempt, onNewConnection takes its
 * outcome and sends the login request, and the answer, arriving through onMessage, sets loggedIn,
 * which createCall requires. Later messages name a call by login id and call number; they are
 * decoded, matched to a registered call and handed to the call user. Agents made by createCall
 * send through this session, so the destructor cuts them loose.
 */
#include "ClientSessionImp.h"

#include "CallAgent.h"
#include "EngineTrace.h"
#include "ICallUser.h"
#include "IClientSessionUser.h"
#include "IOThread.h"
#include "TcpConnection.h"
#include "TcpConnector.h"
#include "ThreadProxy.h"

#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>

namespace cm {

ClientSessionImp::ClientSessionImp(const std::shared_ptr<IClientSessionUser>& sessionUser, ICallUser* callUser,
                                   IOThread* ioThread, const SessionAddress* localAddress,
                                   const SessionAddress& serverAddress)
    : SessionBase(callUser),
      sessionUser(sessionUser),
      ioThread(ioThread),
      proxy(std::make_shared<ThreadProxy>(ioThread)),
      localAddress(localAddress ? *localAddress : SessionAddress{0, 0, 0, 0}),
      serverAddress(serverAddress) {}

ClientSessionImp::~ClientSessionImp() {
    // Cancelling the attempt makes its outcome event harmless: the
    // transport's destructor deletes the connection, which disarms it.
    connector.reset();
    // Users may still hold agents after the session is gone, so their sender is cleared here.
    // Agents read sender on the IO thread without a lock, so the session has to be destroyed on
    // that thread.
    std::lock_guard<std::mutex> lock(agentsLock);
    for (const auto& weak : agents)
        if (const auto agent = weak.lock())
            agent->detachSender();
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::~ClientSessionImp", "ClientSessionImp destroyed.");
}

int ClientSessionImp::login(const std::string& user, const std::string& pin) {
    if (!ioThread->isCurrentThread()) {
        ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::login", "session login, to proxy.");
        proxy->post([this, user, pin] { loginInIoThread(user, pin); });
        return 0;
    }
    return loginInIoThread(user, pin);
}

int ClientSessionImp::loginInIoThread(const std::string& user, const std::string& pin) {
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::login", "session login, in io thread.");
    if (loggedIn) {
        ENGINE_TRACE(kTraceWarning, "cm::ClientSessionImp::login", "already login.");
        return 0;
    }
    // Kept because they are sent only once the connection is up. They are stored before the check
    // for a running attempt, so a second login during it changes what sendLoginRqst will send
    // without starting another connection.
    userName = user;
    this->pin = pin;
    if (connector)
        return 0;
    // A connection left by a refused login is not reused.
    if (connection)
        return -1;

    // A service handler that ACE's connector and reactor hold by its raw
    // pointer; the transport deletes it (SessionBase).
    connection = new TcpConnection(this, ioThread);
    connector = std::make_unique<TcpConnector>(ioThread->reactor());
    // The address is in host order, as ACE expects here: 0xC0A80105 gives 192.168.1.5. The port is
    // cut to its low 16 bits.
    const ACE_INET_Addr remote(static_cast<u_short>(serverAddress.port & 0xFFFF),
                               static_cast<ACE_UINT32>(serverAddress.ipv4));
    char dotted[INET_ADDRSTRLEN] = {};
    remote.get_host_addr(dotted, sizeof dotted);
    ENGINE_TRACE(kTraceDebug, "cm::ClientSessionImp::login", "start connecting [%s:%d]...", dotted,
                 int(serverAddress.port & 0xFFFF));
    const int rc = connector->connectTo(connection, remote);
    ENGINE_TRACE(kTraceDebug, "cm::ClientSessionImp::login", " connect return: %d", rc);
    return rc == 0 ? 0 : -1;
}

void ClientSessionImp::onNewConnection(TcpConnection* newConnection) {
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::onNewConnection", "ClientSession new connection");
    connector.reset();
    if (!newConnection || !newConnection->isOpened()) {
        ENGINE_TRACE(kTraceError, "cm::ClientSessionImp::onNewConnection", "connect failed.");
        dropConnection();
        const int result = kResultConnectionFailed;
        // A failed connection is reported through onLogin like a refused login, with its own
        // result code and no login id.
        sessionUser->onLogin(0, 0, result);
        return;
    }
    connection = newConnection;
    connection->attach(this);
    sendLoginRqst();
}

void ClientSessionImp::sendLoginRqst() {
    LoginRqst body;
    setText(body.user, userName);
    setText(body.pin, pin);
    const auto message = encodeMessage(body);
    const int rc = send(reinterpret_cast<const char*>(message.data()), int(message.size()));
    // Only a failed send is reported here; a successful one says nothing yet about the login,
    // whose result comes with the receiver's answer.
    if (rc != 0)
        sessionUser->onError(rc);
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::onNewConnection", "session, sending login rqst, rt=%d\n", rc);
}

std::shared_ptr<Call> ClientSessionImp::createCall(ICallUser* user) {
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::createCall", "session create call.");
    if (!loggedIn) {
        ENGINE_TRACE(kTraceError, "cm::ClientSessionImp::createCall", "not login!");
        return std::shared_ptr<Call>();
    }
    // fetch_add gives the value before the increment, so two threads creating calls at once draw
    // different numbers. At the wrap, whoever draws 0 draws once more, normally getting 1.
    uint32_t callNo = callCounter.fetch_add(1);
    if (callNo == 0)  // the counter wrapped: numbers start at 1
        callNo = callCounter.fetch_add(1);
    const CallBase key{loginId, callNo};
    const std::shared_ptr<CallAgent> agent(new CallAgent(user, key.loginId, key.callNo, this, ioThread, proxy));
    {
        std::lock_guard<std::mutex> lock(agentsLock);
        // Held weakly: the list lets the destructor reach the agents without keeping them alive.
        agents.push_back(agent);
    }
    // Registered before the caller has the call and can send its setup, so that the receiver's
    // answer finds it.
    putCall(key, agent);
    return agent;
}

int ClientSessionImp::destroyCall(const std::shared_ptr<Call>& call) {
    if (!call)
        return -1;
    const CallBase key = *call->callId();
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::destroyCall", "session destroy call [%u:%u]", key.loginId,
                 key.callNo);
    // Nothing is sent to the receiver from here; ending the call there takes hangUp.
    eraseCall(key);
    return 0;
}

void ClientSessionImp::onMessage(const char* message, int length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(message);
    PduBase header;
    if (length < 0 || decodeBase(bytes, size_t(length), &header) != kPduOk) {
        ENGINE_TRACE_REPEATED(kTraceError, "cm::ClientSessionImp::onMessage",
                              "session recv message (len=%d), decode base failed.", length);
        return;
    }
    ACE_DEBUG((LM_DEBUG, "session recv message: %d\n", int(header.msgId)));
    const uint8_t* body = bytes + kPduBaseSize;
    // Must stay behind the header check: with fewer than kPduBaseSize bytes the unsigned
    // subtraction would wrap round to a huge length.
    const size_t bodyLength = size_t(length) - kPduBaseSize;
    switch (header.msgId) {
        case kLoginRsp: handleLoginRsp(body, bodyLength); break;
        case kSetupCallRsp: handleSetupCallRsp(body, bodyLength); break;
        case kModifyCallRqst: handleModifyCallRqst(body, bodyLength); break;
        case kHangupCallRqst: handleHangupCallRqst(body, bodyLength); break;
        case kIFrameRqst: handleIFrameRqst(body, bodyLength); break;
        // An id that the session does not handle is dropped without an error to the user.
        default: break;
    }
}

int ClientSessionImp::handleLoginRsp(const uint8_t* body, size_t length) {
    LoginRsp rsp;
    const int rc = decodeLoginRsp(body, length, &rsp);
    if (rc != kPduOk)
        return badBody(rc);
    aux = rsp.aux;
    loginId = rsp.loginId;
    // Set before onLogin is called, so that the user may create a call from inside that callback.
    // A nonzero result leaves the session logged out.
    loggedIn = rsp.result == 0;
    sessionUser->onLogin(rsp.loginId, rsp.aux, rsp.result);
    return 0;
}

// The common path of the messages that name a call: decode, look the call up, deliver. It ends
// early on a bad body, without a call user, or for an unknown call; the first and last are also
// reported to sessionUser. The shared pointer held here keeps the call alive through deliver, even
// if the callback destroys it.
template <class Body, class Decoder, class Deliver>
int ClientSessionImp::handleCallMessage(const uint8_t* body, size_t length, Decoder decode, Deliver deliver) {
    Body message;
    const int rc = decode(body, length, &message);
    if (rc != kPduOk)
        return badBody(rc);
    if (!callUser)
        return 0;
    const auto call = knownCall(message.call);
    if (!call)
        return kReasonUnknownCall;
    deliver(call, message);
    return 0;
}

int ClientSessionImp::handleSetupCallRsp(const uint8_t* body, size_t length) {
    return handleCallMessage<SetupCallRsp>(body, length, decodeSetupCallRsp,
                                           [this](const std::shared_ptr<Call>& call, const SetupCallRsp& rsp) {
                                               if (rsp.result == 0)
                                                   callUser->onCallAccepted(call, rsp.media);
                                               else
                                                   callUser->onCallRejected(call, rsp.result);
                                           });
}

int ClientSessionImp::handleModifyCallRqst(const uint8_t* body, size_t length) {
    return handleCallMessage<ModifyCallRqst>(
        body, length, decodeCallMediaBody, [this](const std::shared_ptr<Call>& call, const ModifyCallRqst& rqst) {
            ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::handleModifyCallRqst",
                         "handleModifyCallRqst callid:%u type:%u (w,h):(%d,%d)", rqst.call.loginId, rqst.media.type,
                         int(rqst.media.format2.width), int(rqst.media.format2.height));
            callUser->onCallUpdate(call, rqst.media);
        });
}

int ClientSessionImp::handleHangupCallRqst(const uint8_t* body, size_t length) {
    return handleCallMessage<HangupCallRqst>(body, length, decodeCallOnlyBody,
                                             [this](const std::shared_ptr<Call>& call, const HangupCallRqst& rqst) {
                                                 ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::handleHangupCallRqst",
                                                              "handleHangupCallRqst callid:%u", rqst.call.loginId);
                                                 // The call is not taken out of the session here;
                                                 // that is left to destroyCall.
                                                 callUser->onCallEnd(call, kReasonPeerHangup);
                                             });
}

int ClientSessionImp::handleIFrameRqst(const uint8_t* body, size_t length) {
    return handleCallMessage<IFrameRqst>(
        body, length, decodeCallOnlyBody,
        [this](const std::shared_ptr<Call>& call, const IFrameRqst&) { callUser->onRequestIFrame(call); });
}

int ClientSessionImp::badBody(int decodeResult) {
    // The user gets one reason for any malformed body; the decoder's exact code goes only to the
    // caller.
    sessionUser->onError(kReasonBadBody);
    return decodeResult;
}

std::shared_ptr<Call> ClientSessionImp::knownCall(const CallBase& key) {
    auto call = findCall(key);
    if (!call)
        sessionUser->onError(kReasonUnknownCall);
    return call;
}

// Passes the change on and alters nothing else: silence by itself ends neither the login nor a
// call here.
void ClientSessionImp::onSilence(bool silent) {
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::onSilence", "receiver %s", silent ? "silent" : "heard again");
    if (sessionUser)
        sessionUser->onLinkSilent(silent);
}

void ClientSessionImp::onSessionClose(int reason) {
    ENGINE_TRACE(kTraceInfo, "cm::ClientSessionImp::onSessionClose", "session close for reason %d.", reason);
    sessionUser->onError(reason);
}

}  // namespace cm
