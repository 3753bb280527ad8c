/*
 * Passes session callbacks to the target under one mutex, and drops them once the target is null.
 */
#include "SessionUserLink.h"

SessionUserLink::SessionUserLink(cm::IClientSessionUser* target)
    : target_(target)
{
}

void SessionUserLink::onLogin(uint32_t loginId, uint32_t aux, const int& result)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (target_)
        target_->onLogin(loginId, aux, result);
}

void SessionUserLink::onError(const int& reason)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (target_)
        target_->onError(reason);
}

void SessionUserLink::cut()
{
    // Waits out a callback in progress, which holds this non-recursive mutex until the target
    // returns.
    std::lock_guard<std::mutex> lock(lock_);
    target_ = nullptr;
}
