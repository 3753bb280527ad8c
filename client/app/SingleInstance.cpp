#include "SingleInstance.h"

#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {

// A local connect either succeeds or is refused at once; the wait only
// covers a busy system.
constexpr int kConnectWaitMs = 500;
// Another instance checking the name at the same moment holds the lock only
// for the check itself.
constexpr int kLockWaitMs = 5000;

QString runtimeDirectory() {
    // XDG_RUNTIME_DIR, or a private directory Qt creates with mode 0700.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

}  // namespace

SingleInstance::SingleInstance(const QString& name) : path_(runtimeDirectory() + QLatin1Char('/') + name) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::answerKnocks);
}

SingleInstance::~SingleInstance() { server_.close(); }

bool SingleInstance::acquire() {
    // Two instances starting together must not both decide the name is stale.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
        qDebug() << "single instance: lock not taken:" << lock.error();
        return false;
    }
    if (anotherAnswers())
        return false;
    return listen();
}

// A knock carries nothing: the connection itself is the message.
void SingleInstance::answerKnocks() {
    while (QLocalSocket* knock = server_.nextPendingConnection()) {
        knock->abort();
        knock->deleteLater();
        emit knocked();
    }
}

bool SingleInstance::anotherAnswers() const {
    QLocalSocket probe;
    probe.connectToServer(path_, QIODevice::ReadWrite);
    bool connected = probe.waitForConnected(kConnectWaitMs);
    probe.abort();
    return connected;
}

bool SingleInstance::listen() {
    if (server_.listen(path_))
        return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError) {
        qDebug() << "single instance: listen failed:" << server_.errorString();
        return false;
    }
    // Nobody answered on the name, so it is a crashed instance's leftover.
    qDebug() << "single instance: removing stale" << path_;
    QLocalServer::removeServer(path_);
    if (server_.listen(path_))
        return true;
    qDebug() << "single instance: listen failed:" << server_.errorString();
    return false;
}
