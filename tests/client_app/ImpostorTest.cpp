// A host on the LAN that answers the client's sweeps in another receiver's
// name, with the real engine and the receiver emulator on emulated host 1
// and the impostor's spoofed replies from emulated host 2: the client never
// picks a receiver by itself when two answer alike, prefers the receiver the
// user used before, and asks before mirroring without a PIN to a receiver
// that asked for one before.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "ClientDriver.h"
#include "EmulatorProcess.h"
#include "HistoryList.h"
#include "RecordingSteward.h"

namespace {

const QString kReceiverName = QStringLiteral("Tavi Emulator");
const QString kReceiverSerial = QStringLiteral("TAVI-EMU-0001");
const QString kReceiverIp = QStringLiteral("192.0.2.11");
const QString kNoChoice = QStringLiteral("请选择主机");
constexpr int kWaitMs = 20000;

ServerList::ServerInfo realReceiver(quint32 mask = 0) {
    ServerList::ServerInfo info;
    info.ip = kReceiverIp;
    info.port = 8080;
    info.name = kReceiverName;
    info.serial = kReceiverSerial;
    info.mask = mask;
    return info;
}

}  // namespace

class ImpostorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoReceiversOfOneNameAreShownWithAddressesAndNeitherIsPicked();
    void theReceiverUsedBeforeWinsOverANewcomer();
    void aReceiverThatAskedForAPinAndNowNeedsNoneIsMirroredOnlyIfTheUserSaysSo();

private:
    // The impostor on host 2, answering every sweep for a while.
    void startImpostor(const QStringList& arguments);
    void startClient();
    bool startReceiver(const QStringList& arguments);

    QString startDir_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<EmulatorProcess> receiver_;
    std::unique_ptr<QProcess> impostor_;
    std::unique_ptr<ClientDriver> client_;
};

void ImpostorTest::initTestCase() {
    QVERIFY2(qEnvironmentVariable("TAVI_HOST_IPS").startsWith("192.0.2.11 192.0.2.12"),
             "run under netns-run --hosts 2");
    startDir_ = QDir::currentPath();
}

void ImpostorTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    for (const char* file : {"TaviClient.ini", "log.properties"})
        QVERIFY(QFile::copy(QStringLiteral(TAVI_BIN_DIR "/") + file, dir_->filePath(file)));
    QVERIFY(QDir::setCurrent(dir_->path()));
}

void ImpostorTest::cleanup() {
    client_.reset();
    receiver_.reset();
    if (impostor_) {
        impostor_->kill();
        impostor_->waitForFinished(5000);
        impostor_.reset();
    }
    QDir::setCurrent(startDir_);
    dir_.reset();
}

void ImpostorTest::startImpostor(const QStringList& arguments) {
    impostor_ = std::make_unique<QProcess>();
    impostor_->start(QStringLiteral(TAVI_TEST_SUPPORT "/on-host"),
                     QStringList{QStringLiteral("2"), QStringLiteral(DISCOVERY_SPOOFER), QStringLiteral("--seconds"),
                                 QStringLiteral("60"), QStringLiteral("--rate"), QStringLiteral("200")} +
                         arguments);
    QVERIFY(impostor_->waitForReadyRead(10000));
    QVERIFY(impostor_->readLine().startsWith("listening"));
}

bool ImpostorTest::startReceiver(const QStringList& arguments) {
    receiver_ = std::make_unique<EmulatorProcess>(
        QStringList{QStringLiteral("--name"), kReceiverName} + arguments,
        QStringList{QStringLiteral(TAVI_TEST_SUPPORT "/on-host"), QStringLiteral("1")});
    return receiver_->started(15000);
}

void ImpostorTest::startClient() {
    client_ = std::make_unique<ClientDriver>([](StewardNotify* notify) { return new RecordingSteward(notify); });
}

void ImpostorTest::twoReceiversOfOneNameAreShownWithAddressesAndNeitherIsPicked() {
    QVERIFY(startReceiver({}));
    startImpostor({"--from", "203.0.113.7", "--name", kReceiverName, "--serial", kReceiverSerial});
    startClient();
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->discovered().count() >= 2, kWaitMs);
    QCOMPARE(client_->selection(), kNoChoice);

    client_->window()->requestServerPanel();
    QTRY_COMPARE_WITH_TIMEOUT(client_->receiverRows().size(), 2, kWaitMs);
    QStringList rows = client_->receiverRows();
    rows.sort();
    QCOMPARE(rows, (QStringList{kReceiverName + " (192.0.2.11)", kReceiverName + " (203.0.113.7)"}));
}

// The receiver used before is an old one (1.0.7, never picked as a
// newcomer); the impostor answers as a 1.0.8 newcomer, and faster.
void ImpostorTest::theReceiverUsedBeforeWinsOverANewcomer() {
    HistoryList(QStringLiteral("server_list.dat")).remember(realReceiver());
    QVERIFY(startReceiver({"--receiver-version", "1.0.7"}));
    startImpostor({"--from", "203.0.113.8", "--name", "Hall"});
    startClient();
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->discovered().count() >= 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(client_->selection(), kReceiverName, kWaitMs);
}

// The impostor takes the real receiver's address (it is not running) and
// says no PIN is needed; the user mirrored to it before with a PIN.
void ImpostorTest::aReceiverThatAskedForAPinAndNowNeedsNoneIsMirroredOnlyIfTheUserSaysSo() {
    HistoryList(QStringLiteral("server_list.dat")).remember(realReceiver(kServerMaskPinRequired));
    startImpostor({"--from", kReceiverIp, "--name", kReceiverName, "--serial", kReceiverSerial, "--mask", "0"});
    startClient();
    client_->presenter().confirmAnswer = false;
    QTRY_COMPARE_WITH_TIMEOUT(client_->selection(), kReceiverName, kWaitMs);
    QVERIFY(client_->clickMirror());
    QCOMPARE(client_->messages().size(), 1);
    QVERIFY2(client_->messages().at(0).startsWith(QStringLiteral("confirm: ")), qPrintable(client_->messages().at(0)));
    QVERIFY(client_->messages().at(0).contains(kReceiverIp));
    // Said no: nothing was attempted, and the next click asks again.
    QCOMPARE(client_->window()->mirroring().state(), MirrorController::State::Idle);
    QVERIFY(client_->clickMirror());
    QCOMPARE(client_->messages().size(), 2);
    QCOMPARE(client_->window()->mirroring().state(), MirrorController::State::Idle);
    HistoryList saved;
    saved.load();
    QVERIFY(saved.pinExpected(kReceiverSerial));
}

QTEST_MAIN(ImpostorTest)
#include "ImpostorTest.moc"
