// The single-instance guard on real local sockets in private runtime
// directories.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "SingleInstance.h"

// Several SingleInstance objects in one process play the competing programs; they meet through the
// socket path that the runtime directory gives them.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void secondInstanceIsRefused();
    void nameIsFreeAgainAfterExit();
    void staleNameOfCrashedInstanceIsReclaimed();
    void nameLivesInTheUsersRuntimeDirectory();
    void otherUsersInstanceDoesNotBlock();

private:
    static void useRuntimeDirectory(const QTemporaryDir& dir);
    static void leaveStaleSocket(const QString& path);

    // One directory serves all the tests, so each must free the name at its end; the local
    // SingleInstance objects do so when they go out of scope.
    QTemporaryDir runtime_;
};

void SingleInstanceTest::useRuntimeDirectory(const QTemporaryDir& dir) {
    // Owner-only access, 0700, is what the XDG rules ask of a runtime directory.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
}

// A socket file nobody listens on, as a killed process leaves it.
void SingleInstanceTest::leaveStaleSocket(const QString& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QByteArray encoded = path.toLocal8Bit();
    // The strict comparison leaves room for the closing zero, which the zeroed address already
    // holds: with a sun_path of 108 bytes, the path may have 107.
    QVERIFY(static_cast<size_t>(encoded.size()) < sizeof address.sun_path);
    memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the file that bind created, and a connection to it is
    // refused.
    close(fd);
    QVERIFY(QFileInfo::exists(path));
}

// Runs before each test and so also undoes the switch to another directory in
// otherUsersInstanceDoesNotBlock.
void SingleInstanceTest::init() {
    QVERIFY(runtime_.isValid());
    useRuntimeDirectory(runtime_);
}

void SingleInstanceTest::secondInstanceIsRefused() {
    SingleInstance first(QStringLiteral("TaviClient"));
    QVERIFY(first.acquire());
    // The spy has to exist before the second acquire, which causes the knock.
    QSignalSpy knocks(&first, &SingleInstance::knocked);
    SingleInstance second(QStringLiteral("TaviClient"));
    QVERIFY(!second.acquire());
    QTRY_COMPARE_WITH_TIMEOUT(knocks.count(), 1, 5000);  // the first one hears of it
    // The refused one leaves the running one's name alone.
    SingleInstance third(QStringLiteral("TaviClient"));
    QVERIFY(!third.acquire());
}

void SingleInstanceTest::nameIsFreeAgainAfterExit() {
    {
        // The inner block ends this object's life before the next one tries the name.
        SingleInstance first(QStringLiteral("TaviClient"));
        QVERIFY(first.acquire());
    }
    SingleInstance next(QStringLiteral("TaviClient"));
    QVERIFY(next.acquire());
}

void SingleInstanceTest::staleNameOfCrashedInstanceIsReclaimed() {
    SingleInstance instance(QStringLiteral("TaviClient"));
    leaveStaleSocket(instance.serverPath());
    QVERIFY(instance.acquire());
    // A further instance is refused, which shows that the reclaimed name guards again and was not
    // merely deleted.
    SingleInstance second(QStringLiteral("TaviClient"));
    QVERIFY(!second.acquire());
}

void SingleInstanceTest::nameLivesInTheUsersRuntimeDirectory() {
    SingleInstance instance(QStringLiteral("TaviClient"));
    QCOMPARE(instance.serverPath(), runtime_.path() + QStringLiteral("/TaviClient"));
    QVERIFY(instance.acquire());
    QFileInfo socketFile(instance.serverPath());
    QVERIFY(socketFile.exists());
    // Only the owner may connect.
    QVERIFY(!(socketFile.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther)));
}

void SingleInstanceTest::otherUsersInstanceDoesNotBlock() {
    SingleInstance mine(QStringLiteral("TaviClient"));
    QVERIFY(mine.acquire());
    // A second runtime directory stands for the other user. It is declared before theirs, so it is
    // removed only after that instance has gone.
    QTemporaryDir otherRuntime;
    useRuntimeDirectory(otherRuntime);
    SingleInstance theirs(QStringLiteral("TaviClient"));
    QVERIFY(theirs.acquire());
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
