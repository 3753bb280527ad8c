// Whatever a receiver (or anything that answers on its address) sends after
// the login: the client session reads each message through its handlers
// while logged in with one call, as the engine is during mirroring. No
// message may crash it, and every callback must name the call it knows.
#include "Call.h"
#include "ClientSessionImp.h"
#include "ICallUser.h"
#include "IClientSessionUser.h"
#include "IOThread.h"
#include "QuietTraces.h"

#include <cstdlib>

namespace {

const uint32_t kLoginId = 0x2A;

void check(bool condition) {
    if (!condition)
        std::abort();
}

class SessionUser : public cm::IClientSessionUser {
public:
    void onLogin(uint32_t, uint32_t, const int&) override {}
    void onError(const int&) override {}
};

class CallUser : public cm::ICallUser {
public:
    std::shared_ptr<cm::Call> known;

    void onCallIn(std::shared_ptr<cm::Call>, const cm::_CallInfo&, const cm::_MediaDesp&) override { std::abort(); }
    void onCallAccepted(std::shared_ptr<cm::Call> call, const cm::_MediaDesp&) override { isKnown(call); }
    void onCallRejected(std::shared_ptr<cm::Call> call, const int&) override { isKnown(call); }
    void onConnectCall(std::shared_ptr<cm::Call>, const cm::_MediaDesp&) override { std::abort(); }
    void onCallEnd(std::shared_ptr<cm::Call> call, const int&) override { isKnown(call); }
    void onCallUpdate(std::shared_ptr<cm::Call> call, const cm::_MediaDesp&) override { isKnown(call); }
    void onRequestIFrame(std::shared_ptr<cm::Call> call) override { isKnown(call); }

private:
    void isKnown(const std::shared_ptr<cm::Call>& call) const { check(call && call == known); }
};

std::vector<uint8_t> loginAccepted() {
    cm::LoginRsp rsp;
    rsp.result = 0;
    rsp.loginId = kLoginId;
    return cm::encodeMessage(rsp);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietTraces::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Never started: the session runs on the fuzzer's thread, which is where
    // the IO thread would run it, and nothing here needs the reactor.
    static cm::IOThread ioThread;
    const std::shared_ptr<cm::IClientSessionUser> sessionUser(new SessionUser);
    CallUser callUser;
    cm::ClientSessionImp* session =
        new cm::ClientSessionImp(sessionUser, &callUser, &ioThread, nullptr, cm::SessionAddress{});

    const std::vector<uint8_t> login = loginAccepted();
    session->onMessage(reinterpret_cast<const char*>(login.data()), int(login.size()));
    callUser.known = session->createCall(&callUser);
    check(callUser.known != nullptr);

    session->onData(reinterpret_cast<const char*>(data), unsigned(size));

    session->destroyCall(callUser.known);
    session->release();
    return 0;
}
