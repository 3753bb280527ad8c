// The TaviClient program itself: one instance per user, the crash report a
// fatal signal leaves behind, the libraries it keeps out of memory, and the
// log it leaves for its user.
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondStartBringsTheFirstForward();
    void fatalSignalLeavesACrashReport();
    void terminationSignalsEndTheProgramInOrder_data();
    void terminationSignalsEndTheProgramInOrder();
    void drawsWithoutLoadingOpenGl();
    void diagnosticsGoToTheLogReadably();

private:
    // Starts the program and waits until it holds its instance name.
    void startClient(QProcess& process);
    // The program's window on the display, empty while it shows none.
    static QString visibleWindow(const QProcess& process);

    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<QTemporaryDir> runtime_;
    QList<QProcess*> running_;
};

void ProgramTest::init() {
    work_ = std::make_unique<QTemporaryDir>();
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid() && runtime_->isValid());
    QFile::setPermissions(runtime_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const char* file : {"TaviClient.ini", "log.properties"})
        QVERIFY(QFile::copy(QStringLiteral(TAVI_BIN_DIR "/") + file, work_->filePath(file)));
}

void ProgramTest::cleanup() {
    for (QProcess* process : running_) {
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
    running_.clear();
}

QString ProgramTest::visibleWindow(const QProcess& process) {
    const auto output = [](const QStringList& arguments) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), arguments);
        xdotool.waitForFinished(10000);
        return QString::fromLatin1(xdotool.readAllStandardOutput());
    };
    const QStringList windows = output({"search", "--onlyvisible", "--pid", QString::number(process.processId())})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Not the tray icon, a small window of the program's own too. The bare
    // X server has no compositor: the main window with a one-pixel border.
    const QRegularExpression mainSize(QStringLiteral("Geometry: 324x497"));
    for (const QString& window : windows) {
        if (output({"getwindowgeometry", window}).contains(mainSize))
            return window;
    }
    return {};
}

void ProgramTest::startClient(QProcess& process) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
    environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(work_->path());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(TAVI_BIN_DIR "/TaviClient"), QStringList());
    QVERIFY(process.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime_->filePath(QStringLiteral("TaviClient"))), 20000);
}

// The second start ends with -1 at once; the first one, hidden in the tray,
// comes forward.
void ProgramTest::secondStartBringsTheFirstForward() {
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--SetDockType", "true"});
    QVERIFY(tray.waitForStarted(10000));
    // Its panel appears once it has taken the tray.
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute(QStringLiteral("xdotool"), {"search", "--classname", "panel"}) == 0,
                             20000);
    auto* first = new QProcess;
    running_ << first;
    startClient(*first);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(*first).isEmpty(), 20000);
    // Its close button (main window at (1, 1) in its host): into the tray.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {"mousemove", "--window", visibleWindow(*first), "299", "23", "click", "1"}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(*first).isEmpty(), 20000);

    QProcess second;
    second.setWorkingDirectory(work_->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TAVI_BIN_DIR "/TaviClient"), QStringList());
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 255);  // -1 as an exit status
    // It says so in the log before it goes.
    QFile log(work_->filePath(QStringLiteral("tavi_cm.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY2(log.readAll().contains("TaviClient runs already"), "the second start left a line in the log");

    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(*first).isEmpty(), 20000);
    QCOMPARE(first->state(), QProcess::Running);
    tray.kill();
    tray.waitForFinished(5000);
}

void ProgramTest::fatalSignalLeavesACrashReport() {
    const QString dump = work_->filePath(QStringLiteral("TaviClient.dmp"));
    {
        QFile old(dump);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older report\n");
    }
    auto* client = new QProcess;
    running_ << client;
    startClient(*client);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(*client).isEmpty(), 20000);  // into its event loop
    QCOMPARE(::kill(static_cast<pid_t>(client->processId()), SIGSEGV), 0);
    QVERIFY(client->waitForFinished(20000));
    QCOMPARE(client->exitStatus(), QProcess::CrashExit);

    QFile report(dump);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    QVERIFY(text.startsWith("TaviClient crash report\nsignal: 11 (SIGSEGV)\n"));
    QVERIFY(!text.contains("an older report"));
    QVERIFY(text.contains("\nbacktrace:\n"));
    QVERIFY(text.contains("libSteward.so"));  // the memory map names the libraries

    // The crashed instance left its name behind; the next start takes it over.
    auto* next = new QProcess;
    running_ << next;
    startClient(*next);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(*next).isEmpty(), 20000);
    QCOMPARE(next->state(), QProcess::Running);
}

void ProgramTest::terminationSignalsEndTheProgramInOrder_data() {
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void ProgramTest::terminationSignalsEndTheProgramInOrder() {
    QFETCH(int, signo);
    const QString history = work_->filePath(QStringLiteral("server_list.dat"));
    auto* client = new QProcess;
    running_ << client;
    const mode_t umaskBefore = ::umask(022);  // a desktop's usual one
    startClient(*client);
    ::umask(umaskBefore);
    // Its window is drawn from the event loop, when the signals are watched.
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(*client).isEmpty(), 20000);
    QVERIFY(!QFileInfo::exists(history));
    QCOMPARE(::kill(static_cast<pid_t>(client->processId()), signo), 0);
    QVERIFY(client->waitForFinished(20000));
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    // As on a normal exit, the history was written; it and the log are the
    // user's alone.
    QVERIFY(QFileInfo::exists(history));
    for (const QString& file : {history, work_->filePath(QStringLiteral("tavi_cm.log"))})
        QCOMPARE(QFileInfo(file).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

void ProgramTest::drawsWithoutLoadingOpenGl() {
    auto* client = new QProcess;
    running_ << client;
    startClient(*client);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(*client).isEmpty(), 20000);  // it has drawn
    QFile maps(QStringLiteral("/proc/%1/maps").arg(client->processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY2(mapped.contains("libqxcb.so"), "the client draws on the X display");
    for (const char* driver : {"xcbglintegrations", "libGLX_mesa", "_dri.so", "libLLVM"})
        QVERIFY2(!mapped.contains(driver), driver);
}

// With every level switched on, the client's own lines join the engine's in
// the log, nothing goes to standard output, and a normal stop is no failure.
void ProgramTest::diagnosticsGoToTheLogReadably() {
    QFile settings(work_->filePath(QStringLiteral("log.properties")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QByteArray everything = settings.readAll().replace("tavi_cm=INFO", "tavi_cm=TRACE");
    settings.close();
    QVERIFY(everything.contains("tavi_cm=TRACE"));
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(everything);
    settings.close();

    auto* client = new QProcess;
    running_ << client;
    startClient(*client);
    // Its window is drawn from the event loop, when the signals are watched.
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(*client).isEmpty(), 20000);
    QCOMPARE(::kill(static_cast<pid_t>(client->processId()), SIGTERM), 0);
    QVERIFY(client->waitForFinished(20000));
    QCOMPARE(client->exitCode(), 0);
    QCOMPARE(client->readAllStandardOutput(), QByteArray());

    QFile log(work_->filePath(QStringLiteral("tavi_cm.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    QVERIFY2(lines.contains(QRegularExpression(QStringLiteral(" TerminationSignals\\.cpp:\\d+ \\(\\S+\\) "))),
             qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("(ACE_Log_Msg) ACE init.")), "ACE's own lines too");
    const QRegularExpression failure(QStringLiteral("^.* ERROR .*$"), QRegularExpression::MultilineOption);
    QVERIFY2(!lines.contains(failure), qPrintable(failure.match(lines).captured()));
    const QRegularExpression directory(QStringLiteral("^.*/\\S+\\.(cpp|h):\\d+.*$"),
                                       QRegularExpression::MultilineOption);
    QVERIFY2(!lines.contains(directory), qPrintable(directory.match(lines).captured()));
    const QRegularExpression windows(QStringLiteral("^.*(WSA|SOCKET_ERROR|SIO_|Winsock|WTS|MiniDump).*$"),
                                     QRegularExpression::MultilineOption);
    QVERIFY2(!lines.contains(windows), qPrintable(windows.match(lines).captured()));
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
