// Recording stand-ins for the two parties a TCP connection reports to.
#pragma once

#include "INewConnectionHandler.h"
#include "ITcpConnectionUser.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace cm {
class TcpConnection;
}

namespace cmtest {

class RecordingUser : public cm::ITcpConnectionUser {
public:
    void onData(const char* data, unsigned int length) override;
    int onOutput(int) override;
    int onClose(int reason) override;
    int onError(int reason) override;

    std::string data() const;
    std::vector<int> closeReasons() const;

private:
    mutable std::mutex lock;
    std::string received;
    std::vector<int> closes;
};

class RecordingHandler : public cm::INewConnectionHandler {
public:
    // When given, every connection that opened gets this user.
    explicit RecordingHandler(cm::ITcpConnectionUser* attachUser = nullptr);
    void onNewConnection(cm::TcpConnection* connection) override;

    int count() const { return events.load(); }
    bool lastOpened() const { return opened.load(); }

private:
    cm::ITcpConnectionUser* attachUser;
    std::atomic<int> events{0};
    std::atomic<bool> opened{false};
};

}  // namespace cmtest
