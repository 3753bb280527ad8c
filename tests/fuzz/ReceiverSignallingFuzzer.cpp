// Whatever a sender (or anything that connects to the receiver's signalling
// port) sends: the receiver's side of one connection reads it all, with two
// screen places and a casting PIN, as the receiver does. No input may crash
// or stall it, and once the connection ends every call it set up has freed
// its place.
//
// The connection is one end of a socket pair: nothing goes over a network.
#include "EventLog.h"
#include "MediaPortPool.h"
#include "PinGuard.h"
#include "QuietTraces.h"
#include "ReceiverConfig.h"
#include "ScreenPlaces.h"
#include "SenderConnection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// A connection that has not ended this long after its input ended is stuck.
constexpr int kStallMs = 5000;
constexpr quint16 kMediaPorts = 41000;

QCoreApplication* application = nullptr;
std::FILE* nowhere = nullptr;

bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    QuietTraces::install();
    av_log_set_level(AV_LOG_QUIET);
    application = new QCoreApplication(*argc, *argv);
    nowhere = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static ReceiverConfig config = [] {
        ReceiverConfig c;
        c.places = 2;
        return c;
    }();
    static const QString pin = QStringLiteral("1234");
    EventLog events(nowhere);
    ScreenPlaces places(config.places);
    MediaPortPool ports(kMediaPorts);
    PinGuard pinGuard(config.pinLockMs, events);

    int ends[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    auto* socket = new QTcpSocket;
    check(socket->setSocketDescriptor(ends[0]));
    // The sender's bytes, then its end of the stream: the connection must
    // read them all and close.
    check(writeAll(ends[1], data, size));
    ::shutdown(ends[1], SHUT_WR);
    {
        SenderConnection connection(1, socket, {config, pin, pinGuard, events, places, ports});
        QEventLoop loop;
        bool ended = false;
        QObject::connect(&connection, &SenderConnection::finished, &loop, [&] {
            ended = true;
            loop.quit();
        });
        QTimer::singleShot(kStallMs, &loop, &QEventLoop::quit);
        loop.exec();
        check(ended);
        check(places.calls().isEmpty());
    }
    ::close(ends[1]);
    return 0;
}
