// What a session tells about itself. Callbacks come on the IO thread.
#pragma once

#include <cstdint>

namespace cm {

class IClientSessionUser {
public:
    virtual ~IClientSessionUser() = default;
    // result 0: logged in under loginId; otherwise the receiver's refusal or
    // -6 when no connection came about.
    virtual void onLogin(uint32_t loginId, uint32_t aux, const int& result) = 0;
    // The session failed or closed; it is of no further use.
    virtual void onError(const int& reason) = 0;
    // The receiver's link has been silent for a while (true; the connection
    // is given up if it stays so), or carries answers again (false).
    virtual void onLinkSilent(bool /*silent*/) {}
};

}  // namespace cm
