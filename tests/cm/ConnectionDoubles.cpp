/*
 * Records what a connection reports, so that a test on another thread can read it. The user guards
 * its data with a mutex and hands out copies; the handler uses atomics.
 */
#include "ConnectionDoubles.h"

#include "TcpConnection.h"
#include "TraceRecorder.h"

namespace cmtest {

void RecordingUser::onData(const char* data, unsigned int length) {
    std::lock_guard<std::mutex> guard(lock);
    received.append(data, length);
}

int RecordingUser::onOutput(int) { return 0; }

int RecordingUser::onClose(int reason) {
    std::lock_guard<std::mutex> guard(lock);
    closes.push_back(reason);
    return 0;
}

int RecordingUser::onError(int) { return 0; }

std::string RecordingUser::data() const {
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

std::vector<int> RecordingUser::closeReasons() const {
    std::lock_guard<std::mutex> guard(lock);
    return closes;
}

RecordingHandler::RecordingHandler(cm::ITcpConnectionUser* attachUser) : attachUser(attachUser) {}

void RecordingHandler::onNewConnection(cm::TcpConnection* connection) {
    TraceRecorder::instance().mark("onNewConnection");
    opened = connection->isOpened();
    if (opened && attachUser)
        connection->attach(attachUser);
    // Counted last, so a test that sees count() rise also finds lastOpened() up to date and the
    // user attached.
    ++events;
}

}  // namespace cmtest
