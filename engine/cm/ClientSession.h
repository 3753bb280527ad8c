// The engine's signalling relationship with one receiver.
// Called from the engine's callers' threads; the work runs on the IO thread.
#pragma once

#include <memory>
#include <string>

namespace cm {

class Call;
class ICallUser;

class ClientSession {
public:
    // Connects and logs in; the outcome arrives as onLogin or onError.
    virtual int login(const std::string& user, const std::string& pin) = 0;
    // Empty unless logged in.
    virtual std::shared_ptr<Call> createCall(ICallUser* callUser) = 0;
    virtual int destroyCall(const std::shared_ptr<Call>& call) = 0;
    virtual ~ClientSession() = default;
};

}  // namespace cm
