// Session and call user that writes down every callback, for the test
// thread to wait on.
#pragma once

#include "Call.h"
#include "ICallUser.h"
#include "IClientSessionUser.h"

#include <memory>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

struct Callback {
    explicit Callback(std::string kind = "none", int value = 0, std::shared_ptr<cm::Call> call = {},
                      const cm::_MediaDesp& media = {})
        : kind(std::move(kind)), value(value), call(std::move(call)), media(media) {}

    std::string kind;  // "login", "error", "accepted", "rejected", "end", "update", "iframe"
    int value;         // result or reason
    std::shared_ptr<cm::Call> call;
    cm::_MediaDesp media;
    uint32_t loginId = 0;
};

class RecordingUser : public cm::IClientSessionUser, public cm::ICallUser {
public:
    // Runs inside onCallAccepted on the IO thread, as the engine does.
    std::function<void(const std::shared_ptr<cm::Call>&)> whenAccepted;

    // The next callback within the time; kind "none" on time-out.
    Callback next(int timeoutMs = 6000);
    // true when no callback comes within the time.
    bool quiet(int timeoutMs = 300);

    void onLogin(uint32_t loginId, uint32_t, const int& result) override;
    void onError(const int& reason) override { record(Callback("error", reason)); }
    void onCallIn(std::shared_ptr<cm::Call>, const cm::_CallInfo&, const cm::_MediaDesp&) override {}
    void onCallAccepted(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) override;
    void onCallRejected(std::shared_ptr<cm::Call> call, const int& reason) override;
    void onConnectCall(std::shared_ptr<cm::Call>, const cm::_MediaDesp&) override {}
    void onCallEnd(std::shared_ptr<cm::Call> call, const int& reason) override;
    void onCallUpdate(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) override;
    void onRequestIFrame(std::shared_ptr<cm::Call> call) override;

private:
    void record(Callback callback);

    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Callback> callbacks_;
};
