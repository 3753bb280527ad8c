#include "EngineWorker.h"

EngineWorker::EngineWorker(QObject* parent) : QObject(parent), context_(new QObject) {
    thread_.setObjectName(QStringLiteral("engine worker"));
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

EngineWorker::~EngineWorker() {
    // quit() lets the operation under way finish; the queued ones are
    // dropped with the thread's event loop.
    thread_.quit();
    thread_.wait();
}

void EngineWorker::run(std::function<int()> operation, std::function<void(int)> done) {
    // The destructor waits for the operation, so this outlives it; a result
    // still on its way when this goes is dropped with this.
    QMetaObject::invokeMethod(
        context_,
        [this, operation, done] {
            if (closed_)
                return;
            const int result = operation();
            QMetaObject::invokeMethod(
                this, [done, result] { done(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void EngineWorker::run(std::function<void()> operation) {
    QMetaObject::invokeMethod(
        context_,
        [this, operation] {
            if (!closed_)
                operation();
        },
        Qt::QueuedConnection);
}

void EngineWorker::close() { closed_ = true; }
