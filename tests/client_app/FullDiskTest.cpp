// The client on a full disk: the history and the settings it cannot write
// keep their old files, and the user is told once of each.
#include <QDir>
#include <QFile>
#include <QtTest>

#include "ClientDriver.h"
#include "ConfigWindowDriver.h"
#include "FakeSteward.h"
#include "FullDisk.h"
#include "HistoryList.h"
#include "UserChoices.h"

namespace {

const QString kNotSaved = QStringLiteral("warning: 无法保存主机历史记录（磁盘可能已满），原来的记录保持不变。");
const QString kChoicesNotSaved = QStringLiteral("warning: 无法保存设置（磁盘可能已满），下次启动时将使用原来的设置。");

QByteArray contents(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs what the event loop has queued by now, messages to be shown included.
void runQueuedWork() {
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    QTRY_VERIFY(ran);
}

}  // namespace

class FullDiskTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void filesKeepTheirOldContentAndTheUserIsToldOnce();

private:
    std::unique_ptr<FullDisk> disk_;
    QString startDir_;
};

void FullDiskTest::initTestCase() {
    disk_ = std::make_unique<FullDisk>();
    QVERIFY2(disk_->valid(), "run in a private mount namespace as root");
    startDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(disk_->path())));
}

void FullDiskTest::cleanupTestCase() {
    QDir::setCurrent(startDir_);
    disk_.reset();
}

void FullDiskTest::filesKeepTheirOldContentAndTheUserIsToldOnce() {
    // What an earlier run left, while there was room.
    HistoryList earlier;
    ServerList::ServerInfo hall;
    hall.ip = QStringLiteral("192.0.2.12");
    hall.port = 8191;
    hall.name = QStringLiteral("Hall");
    hall.serial = QStringLiteral("S-HALL");
    earlier.remember(hall);
    ConfigWindow::Choices choices;
    choices.mirrorMode = 3;
    QVERIFY(UserChoices().save(choices, {}, {}));
    const QByteArray history = contents(QStringLiteral("server_list.dat"));
    const QByteArray settings = contents(QStringLiteral("user_choices.ini"));
    QVERIFY(!history.isEmpty() && !settings.isEmpty());
    QVERIFY(disk_->fill());

    auto driver = std::make_unique<ClientDriver>([](StewardNotify* notify) {
        auto* engine = new FakeSteward(notify);
        engine->receivers = {FakeSteward::receiver("192.0.2.11", "Meeting Room")};
        return engine;
    });
    ClientDriver& client = *driver;
    QTRY_COMPARE(client.selection(), QStringLiteral("Meeting Room"));

    // The user picks the receiver: the history cannot be written.
    client.window()->requestServerPanel();
    client.window()->selectServer(0);
    QTRY_COMPARE(client.messages(), QStringList{kNotSaved});
    // A choice in the settings window cannot be kept either.
    client.window()->requestConfigPanel();
    QTRY_VERIFY(ConfigWindowDriver::shown() != nullptr);
    QVERIFY(QMetaObject::invokeMethod(ConfigWindowDriver::shown(), "modeSelected", Q_ARG(int, 0)));
    QTRY_COMPARE(client.messages(), (QStringList{kNotSaved, kChoicesNotSaved}));

    // Again: traced, but the user has been told.
    client.window()->requestServerPanel();
    client.window()->selectServer(0);
    QVERIFY(QMetaObject::invokeMethod(ConfigWindowDriver::shown(), "modeSelected", Q_ARG(int, 1)));
    runQueuedWork();
    QCOMPARE(client.messages(), (QStringList{kNotSaved, kChoicesNotSaved}));

    // The window's last save, on its way out, fails as well.
    driver.reset();
    QCOMPARE(contents(QStringLiteral("server_list.dat")), history);
    QCOMPARE(contents(QStringLiteral("user_choices.ini")), settings);
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden),
             (QStringList{"filler", "server_list.dat", "user_choices.ini"}));
}

QTEST_MAIN(FullDiskTest)
#include "FullDiskTest.moc"
