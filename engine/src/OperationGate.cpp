#include "OperationGate.h"

OperationGate::Pass::Pass(OperationGate& gate) : gate_(gate), admitted_(gate.enter()) {}

OperationGate::Pass::~Pass() {
    if (admitted_)
        gate_.leave();
}

bool OperationGate::enter() {
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_)
        return false;
    ++inside_;
    return true;
}

void OperationGate::leave() {
    // Notified under the lock: once close has seen the last one leave, its
    // owner goes, and this object with it.
    std::lock_guard<std::mutex> lock(lock_);
    --inside_;
    left_.notify_all();
}

void OperationGate::close(const std::function<void()>& endWaits) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        closed_ = true;
    }
    endWaits();
    std::unique_lock<std::mutex> lock(lock_);
    left_.wait(lock, [this] { return inside_ == 0; });
}

bool OperationGate::closed() const {
    std::lock_guard<std::mutex> lock(lock_);
    return closed_;
}
