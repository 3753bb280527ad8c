// One login to one receiver and all that hangs on it: its session, the call
// made in it and the wait for the receiver's answers. The session reports
// through the attempt, which passes the reports on to the engine until the
// engine gives the attempt up; from then on nothing the session says reaches
// the engine, so no answer, error or end of an earlier attempt can act on a
// later one. The session holds the attempt by a shared pointer, so what it
// calls stays valid however long it outlives the engine.
#pragma once

#include "ICallUser.h"
#include "IClientSessionUser.h"
#include "ReplyWaiter.h"

#include <memory>
#include <mutex>
#include <string>

namespace cm {
class ClientSession;
class ClientSessionManager;
struct SessionAddress;
}  // namespace cm

class LoginAttempt : public cm::IClientSessionUser,
                     public cm::ICallUser,
                     public std::enable_shared_from_this<LoginAttempt> {
public:
    // engine receives the session's reports; sessions makes the session.
    LoginAttempt(cm::IClientSessionUser* engine, cm::ICallUser* engineAsCallUser, cm::ClientSessionManager* sessions);
    LoginAttempt(const LoginAttempt&) = delete;
    LoginAttempt& operator=(const LoginAttempt&) = delete;

    // Creates the session and sends the login; the answer arrives through
    // reply(). false when no session could be made.
    bool login(const cm::SessionAddress& server, const std::string& user, const std::string& pin);
    // The call of a logged-in session; false when the session makes none.
    bool makeCall();
    // The call, null before makeCall and once the call has ended.
    std::shared_ptr<cm::Call> call();
    // Takes the call out: null when there is none or another thread took it
    // first, so that a call ends only once.
    std::shared_ptr<cm::Call> takeCall();
    ReplyWaiter& reply() { return reply_; }

    // The engine is done with the attempt: once this returns no report of the
    // session runs through it any more (from inside a report it takes effect
    // when that report returns), and call and session are gone. Never call it
    // holding a lock that the engine's reports take.
    void giveUp();

    // IClientSessionUser and ICallUser: passed on to the engine until given
    // up; reports about a call other than the attempt's own are dropped.
    void onLogin(uint32_t loginId, uint32_t aux, const int& result) override;
    void onError(const int& reason) override;
    void onLinkSilent(bool silent) override;
    void onCallIn(std::shared_ptr<cm::Call> call, const cm::_CallInfo& info, const cm::_MediaDesp& media) override;
    void onCallAccepted(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) override;
    void onCallRejected(std::shared_ptr<cm::Call> call, const int& reason) override;
    void onConnectCall(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) override;
    void onCallEnd(std::shared_ptr<cm::Call> call, const int& reason) override;
    void onCallUpdate(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) override;
    void onRequestIFrame(std::shared_ptr<cm::Call> call) override;

private:
    bool isOwnCall(const std::shared_ptr<cm::Call>& call);

    cm::ClientSessionManager* const sessions_;  // process-wide
    // Held while a report runs through; recursive, because a report may give
    // the attempt up.
    std::recursive_mutex reporting_;
    cm::IClientSessionUser* engine_;        // null once given up
    cm::ICallUser* engineAsCallUser_;       // null once given up
    std::mutex stateLock_;                  // guards session_ and call_
    cm::ClientSession* session_ = nullptr;  // destroyed through sessions_
    std::shared_ptr<cm::Call> call_;
    ReplyWaiter reply_;
};
