// Lets the engine be destroyed while another thread is inside one of its
// operations: the client runs the ones that wait for the receiver on a
// thread of its own, and quitting must not wait for a receiver that does not
// answer. Each operation holds a pass while it runs; closing the gate turns
// later operations away, ends the waits of those inside, and returns once
// they have left. Any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class OperationGate {
public:
    // Held for the length of an operation; false when the gate was closed.
    class Pass {
    public:
        explicit Pass(OperationGate& gate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return admitted_; }

    private:
        OperationGate& gate_;
        const bool admitted_;
    };

    // Turns every later operation away, runs endWaits (which must make the
    // waits of the operations inside end soon), then returns once none is
    // inside. Once only; the owner's destructor calls it first.
    void close(const std::function<void()>& endWaits);
    bool closed() const;

private:
    bool enter();
    void leave();

    mutable std::mutex lock_;
    std::condition_variable left_;
    int inside_ = 0;
    bool closed_ = false;
};
