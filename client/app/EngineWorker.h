// A thread of its own for the engine's operations that wait for the
// receiver: they run there one at a time, in the order given, so that the
// GUI thread never waits on the network. Each result comes back to the GUI
// thread as a queued call.
#pragma once

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

class EngineWorker : public QObject {
    Q_OBJECT

public:
    explicit EngineWorker(QObject* parent = nullptr);
    // Drops what has not started yet and waits for the operation under way,
    // so that nothing runs on the engine once the worker is gone.
    ~EngineWorker() override;

    // Runs operation on the worker's thread after everything given before;
    // then done(result) runs on this object's thread (unless the worker is
    // gone by then).
    void run(std::function<int()> operation, std::function<void(int)> done);
    // The same without a result to hand back.
    void run(std::function<void()> operation);

    // The engine is about to be destroyed, which ends the operation under
    // way: every queued operation is skipped from now on (one that looked
    // just before reaches the engine as it is being destroyed, and is turned
    // away there). Called on this object's thread before the engine goes.
    void close();
    // Any thread. An operation that calls the engine more than once asks
    // before each later call.
    bool closed() const { return closed_; }

private:
    QThread thread_;
    // Lives on thread_; the queued calls run in its context.
    QObject* context_;
    std::atomic<bool> closed_{false};
};
