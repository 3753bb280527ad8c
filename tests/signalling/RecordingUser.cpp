/*
 * Turns session callbacks into records in a queue, which a test takes out one by one in order of
 * arrival. One mutex guards the queue, and next() and quiet() wait on the condition variable that
 * record() signals.
 */
#include "RecordingUser.h"

Callback RecordingUser::next(int timeoutMs) {
    std::unique_lock<std::mutex> lock(lock_);
    if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !callbacks_.empty(); }))
        return Callback();
    // Reached only with a record present. On timeout the default Callback is returned instead, so
    // the test fails on its kind and does not hang.
    Callback callback = callbacks_.front();
    callbacks_.pop_front();
    return callback;
}

bool RecordingUser::quiet(int timeoutMs) {
    std::unique_lock<std::mutex> lock(lock_);
    // Nothing is removed, and a record left unread earlier also counts as noise.
    return !arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !callbacks_.empty(); });
}

void RecordingUser::onLogin(uint32_t loginId, uint32_t, const int& result) {
    Callback callback("login", result);
    callback.loginId = loginId;
    record(callback);
}

void RecordingUser::onCallAccepted(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) {
    // Runs without the lock held and before the record is queued.
    if (whenAccepted)
        whenAccepted(call);
    record(Callback("accepted", 0, call, media));
}

void RecordingUser::onCallRejected(std::shared_ptr<cm::Call> call, const int& reason) {
    record(Callback("rejected", reason, call));
}

void RecordingUser::onCallEnd(std::shared_ptr<cm::Call> call, const int& reason) {
    record(Callback("end", reason, call));
}

void RecordingUser::onCallUpdate(std::shared_ptr<cm::Call> call, const cm::_MediaDesp& media) {
    record(Callback("update", 0, call, media));
}

void RecordingUser::onRequestIFrame(std::shared_ptr<cm::Call> call) { record(Callback("iframe", 0, call)); }

void RecordingUser::record(Callback callback) {
    std::lock_guard<std::mutex> lock(lock_);
    callbacks_.push_back(std::move(callback));
    arrived_.notify_all();
}
