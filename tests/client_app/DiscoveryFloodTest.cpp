// The program under a discovery flood: a host on the LAN answers every sweep
// with thousands of valid-looking replies a second from spoofed addresses.
// The window keeps answering its desktop, the memory stays bounded, and a
// termination signal still ends the program at once.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "ClientProgram.h"
#include "WindowPing.h"

namespace {

constexpr int kFloodSeconds = 25;
constexpr int kRepliesPerSecond = 3000;
constexpr int kAnsweringMs = 250;
constexpr qint64 kGrowthKiB = 50 * 1024;
constexpr int kExitMs = 5000;
constexpr int kSampleMs = 100;

}  // namespace

class DiscoveryFloodTest : public QObject {
    Q_OBJECT

private slots:
    void windowAnswersAndMemoryStaysBoundedThroughAFlood();
};

void DiscoveryFloodTest::windowAnswersAndMemoryStaysBoundedThroughAFlood() {
    QVERIFY2(qEnvironmentVariable("TAVI_HOST_IPS").startsWith("192.0.2.11"), "run under netns-run --hosts 1");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    for (const char* file : {"TaviClient.ini", "log.properties"})
        QVERIFY(QFile::copy(QStringLiteral(TAVI_BIN_DIR "/") + file, work.filePath(file)));

    QProcess spoofer;
    spoofer.start(QStringLiteral(TAVI_TEST_SUPPORT "/on-host"),
                  {QStringLiteral("1"), QStringLiteral(DISCOVERY_SPOOFER), QStringLiteral("--seconds"),
                   QString::number(kFloodSeconds), QStringLiteral("--rate"), QString::number(kRepliesPerSecond)});
    QVERIFY(spoofer.waitForReadyRead(10000));
    QVERIFY(spoofer.readLine().startsWith("listening"));

    ClientProgram client(work.path());
    QVERIFY(client.start());
    WindowPing ping;
    QVERIFY(ping.valid());
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.mainWindow()) != 0, 20000);
    QVERIFY(ping.ping(window, 5000) >= 0);
    const qint64 startKiB = client.residentKiB();

    int worstMs = 0, unanswered = 0, pings = 0;
    qint64 peakKiB = startKiB;
    while (spoofer.state() != QProcess::NotRunning) {
        const int answeredMs = ping.ping(window, 2000);
        ++pings;
        if (answeredMs < 0)
            ++unanswered;
        worstMs = qMax(worstMs, answeredMs < 0 ? 2000 : answeredMs);
        peakKiB = qMax(peakKiB, client.residentKiB());
        spoofer.waitForFinished(kSampleMs);
    }
    const QByteArray report = spoofer.readAll().trimmed();

    QElapsedTimer exit;
    exit.start();
    QCOMPARE(::kill(static_cast<pid_t>(client.pid()), SIGTERM), 0);
    const bool ended = client.process().waitForFinished(20000);
    const qint64 exitMs = exit.elapsed();
    qInfo(
        "flood: spoofer %s; %d pings, worst answer %d ms, %d unanswered within 2 s; RSS %lld -> peak %lld KiB; "
        "SIGTERM ended the program in %lld ms",
        report.constData(), pings, worstMs, unanswered, startKiB, peakKiB, exitMs);

    const QList<QByteArray> counts = report.split(' ');
    QVERIFY2(counts.size() >= 2 && counts.at(1).toLong() > kFloodSeconds * kRepliesPerSecond / 3, report);
    QVERIFY2(worstMs <= kAnsweringMs, qPrintable(QStringLiteral("worst answer %1 ms").arg(worstMs)));
    QVERIFY2(peakKiB - startKiB < kGrowthKiB, qPrintable(QStringLiteral("grew %1 KiB").arg(peakKiB - startKiB)));
    QVERIFY(ended);
    QVERIFY2(exitMs < kExitMs, qPrintable(QStringLiteral("%1 ms").arg(exitMs)));
}

QTEST_GUILESS_MAIN(DiscoveryFloodTest)
#include "DiscoveryFloodTest.moc"
