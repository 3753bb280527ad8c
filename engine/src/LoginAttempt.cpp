/*
 * Relays a session's reports to the engine and owns the session and call they concern. reporting_
 * is held for the whole of a report, so clearing the engine pointers under it also waits out a
 * report running on another thread. stateLock_ covers only session_ and call_. Reports take
 * reporting_ first and stateLock_ inside it, through isOwnCall; code holding stateLock_ must
 * therefore never ask for reporting_.
 */
#include "LoginAttempt.h"

#include "ClientSession.h"
#include "ClientSessionManager.h"

LoginAttempt::LoginAttempt(cm::IClientSessionUser* engine, cm::ICallUser* engineAsCallUser,
                           cm::ClientSessionManager* sessions)
    : sessions_(sessions), engine_(engine), engineAsCallUser_(engineAsCallUser) {}

bool LoginAttempt::login(const cm::SessionAddress& server, const std::string& user, const std::string& pin) {
    std::lock_guard<std::mutex> lock(stateLock_);
    // An attempt that already has a session refuses a second login.
    if (session_)
        return false;
    // shared_from_this requires that a shared_ptr already owns this attempt.
    session_ = sessions_->createSession(shared_from_this(), this, nullptr, &server);
    if (!session_)
        return false;
    // Set before the request goes out: an answer that arrived first would be dropped by deliver as
    // not awaited.
    reply_.expect(ReplyWaiter::Answer::Login);
    session_->login(user, pin);
    return true;
}

bool LoginAttempt::makeCall() {
    std::lock_guard<std::mutex> lock(stateLock_);
    if (session_)
        call_ = session_->createCall(this);
    return bool(call_);
}

std::shared_ptr<cm::Call> LoginAttempt::call() {
    std::lock_guard<std::mutex> lock(stateLock_);
    return call_;
}

std::shared_ptr<cm::Call> LoginAttempt::takeCall() {
    std::lock_guard<std::mutex> lock(stateLock_);
    std::shared_ptr<cm::Call> taken;
    // The swap empties call_ under the lock, so of two threads ending the call only one gets it.
    // The lock stays held through destroyCall so that giveUp cannot take the session away in
    // between.
    taken.swap(call_);
    if (taken && session_)
        session_->destroyCall(taken);
    return taken;
}

void LoginAttempt::giveUp() {
    {
        std::lock_guard<std::recursive_mutex> lock(reporting_);
        engine_ = nullptr;
        engineAsCallUser_ = nullptr;
    }
    // Comes before the session is swapped out, because takeCall destroys the call through
    // session_.
    takeCall();
    cm::ClientSession* session = nullptr;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        std::swap(session, session_);
    }
    // Destroyed with neither lock held, so a report still on its way can take them and finish.
    sessions_->destroySession(session);
}

// A null call is never the attempt's own, even when call_ is null too and the two would compare
// equal.
bool LoginAttempt::isOwnCall(const std::shared_ptr<cm::Call>& call) { return call && call == this->call(); }

void LoginAttempt::onLogin(uint32_t loginId, uint32_t aux, const int& result) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    if (engine_)
        engine_->onLogin(loginId, aux, result);
}

void LoginAttempt::onError(const int& reason) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    if (engine_)
        engine_->onError(reason);
}

void LoginAttempt::onLinkSilent(bool silent) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    if (engine_)
        engine_->onLinkSilent(silent);
}

void LoginAttempt::onCallIn(std::shared_ptr<cm::Call> call, const cm::_CallInfo& info, const cm::_MediaDesp& media) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    // Passed on without the isOwnCall check, as call_ holds only what makeCall created.
    if (engineAsCallUser_)
        engineAsCallUser_->onCallIn(call, info, media);
}

void LoginAttempt::onCallAccepted(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    // Once takeCall has emptied call_, later reports about that call fail this test and stop here.
    if (engineAsCallUser_ && isOwnCall(call))
        engineAsCallUser_->onCallAccepted(call, media);
}

void LoginAttempt::onCallRejected(std::shared_ptr<cm::Call> call, const int& reason) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    if (engineAsCallUser_ && isOwnCall(call))
        engineAsCallUser_->onCallRejected(call, reason);
}

void LoginAttempt::onConnectCall(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    if (engineAsCallUser_)
        engineAsCallUser_->onConnectCall(call, media);
}

void LoginAttempt::onCallEnd(std::shared_ptr<cm::Call> call, const int& reason) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    if (engineAsCallUser_ && isOwnCall(call))
        engineAsCallUser_->onCallEnd(call, reason);
}

void LoginAttempt::onCallUpdate(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    if (engineAsCallUser_ && isOwnCall(call))
        engineAsCallUser_->onCallUpdate(call, media);
}

void LoginAttempt::onRequestIFrame(std::shared_ptr<cm::Call> call) {
    std::lock_guard<std::recursive_mutex> lock(reporting_);
    if (engineAsCallUser_ && isOwnCall(call))
        engineAsCallUser_->onRequestIFrame(call);
}
