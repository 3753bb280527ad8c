// The client with the real engine, started on a computer that has no network:
// the host panel says so, and a network that appears while the client runs is
// swept from then on, so its receiver is found without a restart. Runs inside
// netns-run --hosts 1, whose host 1 keeps the emulator.
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

#include "ClientDriver.h"
#include "EmulatorProcess.h"
#include "ServerPanel.h"

namespace {

const QString kEmulatorName = QStringLiteral("Tavi Emulator");
const QString kNoNetwork = QStringLiteral("未连接网络");
constexpr int kWaitMs = 20000;  // a sweep every 5 s, on a loaded machine

bool shell(const char* command) { return std::system(command) == 0; }

}  // namespace

class NetworkChangeTest : public QObject {
    Q_OBJECT

private slots:
    void receiverOnANetworkAddedLaterIsFound();

private:
    static bool noNetworkNoticeShown(const ClientDriver& client);
};

bool NetworkChangeTest::noNetworkNoticeShown(const ClientDriver& client) {
    for (QGraphicsItem* item : client.window()->scene()->items()) {
        auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (!text || !text->toPlainText().contains(kNoNetwork))
            continue;
        auto* panel = dynamic_cast<ServerPanel*>(text->parentItem());
        return panel && text->isVisibleTo(panel);
    }
    return false;
}

void NetworkChangeTest::receiverOnANetworkAddedLaterIsFound() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* file : {"TaviClient.ini", "log.properties"})
        QVERIFY(QFile::copy(QStringLiteral(TAVI_BIN_DIR "/") + file, dir.filePath(file)));
    const QString startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));

    // Host 1 is cut off from br0, and br0 is down: this side has no network.
    QVERIFY(shell("ip link set veth1 nomaster && ip link set br0 down"));
    EmulatorProcess emulator({}, {QStringLiteral(TAVI_TEST_SUPPORT "/on-host"), QStringLiteral("1")},
                             EmulatorProcess::Display::Headless, EmulatorProcess::Waiting::EventLoop);
    QVERIFY(emulator.started(15000));
    {
        ClientDriver client([](StewardNotify* notify) { return createSteward(notify); });
        QVERIFY2(noNetworkNoticeShown(client), "the empty host list says that there is no network");

        // A new interface, on a /16, with host 1 on it.
        QVERIFY(
            shell("ip link add br1 type bridge && ip link set veth1 master br1 && ip link set br1 up && "
                  "ip addr add 10.20.0.1/16 brd + dev br1 && ip -n host1 addr flush dev eth0 && "
                  "ip -n host1 addr add 10.20.3.4/16 brd + dev eth0"));
        QTRY_COMPARE_WITH_TIMEOUT(client.selection(), kEmulatorName, kWaitMs);
        QVERIFY(!noNetworkNoticeShown(client));
        QVERIFY(client.messages().isEmpty());
    }
    QDir::setCurrent(startDir);
}

QTEST_MAIN(NetworkChangeTest)
#include "NetworkChangeTest.moc"
