// What a session reports through: forwards to the engine until cut. The
// engine cuts the link of a session it gives up, so that a late answer or
// error of that session cannot be taken for one of its successor.
#pragma once

#include "IClientSessionUser.h"

#include <mutex>

class SessionUserLink : public cm::IClientSessionUser {
public:
    explicit SessionUserLink(cm::IClientSessionUser* target);

    void onLogin(uint32_t loginId, uint32_t aux, const int& result) override;
    void onError(const int& reason) override;

    // Returns once no callback runs through the link any more; none follows.
    // Never call it from inside a callback, nor holding a lock that the
    // target's callbacks take.
    void cut();

private:
    std::mutex lock_;
    cm::IClientSessionUser* target_; // null once cut
};
