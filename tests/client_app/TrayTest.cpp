// The tray icon against a real tray: trayer, an XEmbed tray host, on a
// virtual display, clicked through the X server with every mouse button as a
// user clicks it.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QDir>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "ClientDriver.h"
#include "FakeSteward.h"
#include "MainButton.h"
#include "TrayIcon.h"

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void iconIsThereFromTheStart();
    void clicksBringTheWindowBack_data();
    void clicksBringTheWindowBack();
    void rightClickOpensTheMenu();
    void menuStartsAndStopsMirroring();
    void menuPausesBlanksAndResumes();
    void mirrorButtonsMenuHoldsTheCall();
    void menuQuits();
    void windowComesBackWhenTheTrayGoes();

private:
    void startTrayHost();
    void closeToTray();
    // Where the tray host shows the icon: a small window of ours inside its
    // panel, as the X server lists it; null while there is none.
    static QPoint iconCentre();
    // Clicks at a point of the screen through the X server.
    static void xClick(const QPoint& at, int button, int repeat = 1);
    void clickMenuEntry(const QString& text);
    TrayIcon* tray() const { return client_->window()->findChild<TrayIcon*>(); }

    QProcess trayHost_;
    QTemporaryDir dir_;
    QString startDir_;
    FakeSteward* engine_ = nullptr;
    std::unique_ptr<ClientDriver> client_;
};

void TrayTest::initTestCase() {
    startTrayHost();
    startDir_ = QDir::currentPath();
    QVERIFY(dir_.isValid());
    QDir::setCurrent(dir_.path());  // the history file goes here
}

void TrayTest::startTrayHost() {
    trayHost_.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                               "--height", "32", "--SetDockType", "true"});
    QVERIFY2(trayHost_.waitForStarted(10000), "trayer is installed");
    QTRY_VERIFY_WITH_TIMEOUT(TrayIcon::available(), 10000);
}

void TrayTest::cleanupTestCase() {
    QDir::setCurrent(startDir_);
    trayHost_.kill();
    trayHost_.waitForFinished(5000);
}

void TrayTest::init() {
    client_ = std::make_unique<ClientDriver>([this](StewardNotify* notify) {
        engine_ = new FakeSteward(notify);
        engine_->receivers = {FakeSteward::receiver("192.0.2.11", "Meeting Room")};
        return engine_;
    });
    QTRY_COMPARE_WITH_TIMEOUT(client_->selection(), QStringLiteral("Meeting Room"), 5000);
}

void TrayTest::cleanup() { client_.reset(); }

void TrayTest::closeToTray() {
    // The cross at the top right, clicked through the X server too: Qt
    // routes a real click after a synthetic one by where the synthetic went.
    QVERIFY(QTest::qWaitForWindowExposed(client_->host()));
    xClick(client_->window()->mapToGlobal(client_->window()->mapFromScene(QPointF(298, 22))), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!client_->host()->isVisible(), 5000);
    // Embedded and placed by the tray host.
    QTRY_VERIFY_WITH_TIMEOUT(!iconCentre().isNull(), 10000);
}

QPoint TrayTest::iconCentre() {
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {"-root", "-tree"});
    tree.waitForFinished(10000);
    // "  0x800011 "client_tray_test": ("client_tray_test" ...)  22x30+0+0  +1897+1"
    const QRegularExpression window(
        QStringLiteral("\\((.*)\\)\\s+(\\d+)x(\\d+)[+-]\\d+[+-]\\d+\\s+\\+(\\d+)\\+(\\d+)"));
    const QStringList lines = QString::fromLocal8Bit(tree.readAllStandardOutput()).split(QLatin1Char('\n'));
    bool inTray = false;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = window.match(line);
        if (!match.hasMatch())
            continue;
        if (match.captured(1).contains(QStringLiteral("trayer"))) {
            inTray = true;  // the panel; the icons are listed below it
            continue;
        }
        if (inTray && match.captured(1).contains(QCoreApplication::applicationName()) &&
            match.captured(2).toInt() <= 48) {
            return QPoint(match.captured(4).toInt() + match.captured(2).toInt() / 2,
                          match.captured(5).toInt() + match.captured(3).toInt() / 2);
        }
    }
    return {};
}

void TrayTest::xClick(const QPoint& at, int button, int repeat) {
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
                                QString::number(repeat), "--delay", "80", QString::number(button)}),
             0);
}

void TrayTest::clickMenuEntry(const QString& text) {
    QMenu& menu = tray()->menu();
    QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 5000);
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            xClick(menu.mapToGlobal(menu.actionGeometry(action).center()), 1);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu entry ") + text));
}

void TrayTest::clicksBringTheWindowBack_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("repeat");
    QTest::newRow("left") << 1 << 1;
    QTest::newRow("middle") << 2 << 1;
    QTest::newRow("double") << 1 << 2;
}

// The icon is in the tray while the window is shown too, and stays there.
void TrayTest::iconIsThereFromTheStart() {
    QVERIFY(client_->host()->isVisible());
    QVERIFY(tray()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!iconCentre().isNull(), 10000);
}

void TrayTest::clicksBringTheWindowBack() {
    QFETCH(int, button);
    QFETCH(int, repeat);
    for (int round = 0; round < 2; ++round) {  // and again, from the icon that stayed
        closeToTray();
        xClick(iconCentre(), button, repeat);
        QTRY_VERIFY_WITH_TIMEOUT(client_->host()->isVisible(), 5000);
        QVERIFY(tray()->isVisible());
    }
}

// Used to crash the client: the icon hid itself, deleting its window, while
// Qt still had the context-menu event of the right button to deliver to it.
void TrayTest::rightClickOpensTheMenu() {
    closeToTray();
    xClick(iconCentre(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(tray()->menu().isVisible(), 5000);
    QVERIFY(!client_->host()->isVisible());
    QVERIFY(tray()->isVisible());
    const QString tip = tray()->icon().toolTip();
    QVERIFY2(tip.contains(QStringLiteral("未投屏")) && tip.contains(QStringLiteral("Meeting Room")), qPrintable(tip));
    QCOMPARE(tray()->menu().actions().value(0)->text(), QStringLiteral("未投屏：Meeting Room"));

    clickMenuEntry(QStringLiteral("显示窗口"));
    QTRY_VERIFY_WITH_TIMEOUT(client_->host()->isVisible(), 5000);
    QVERIFY(tray()->isVisible());
}

// The menu says what the client does, with which receiver; the icon shows
// whether it mirrors.
void TrayTest::menuStartsAndStopsMirroring() {
    closeToTray();
    const QImage idle = tray()->icon().icon().pixmap(22).toImage();
    xClick(iconCentre(), 3);
    clickMenuEntry(QStringLiteral("开始投屏"));
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->mirroring().state() == MirrorController::State::Mirroring, 5000);
    QVERIFY(!client_->host()->isVisible());  // mirroring from the tray leaves the window there
    QTRY_VERIFY_WITH_TIMEOUT(tray()->icon().toolTip().contains(QStringLiteral("正在投屏")), 5000);
    QCOMPARE(tray()->menu().actions().value(0)->text(), QStringLiteral("正在投屏：Meeting Room"));
    QVERIFY(!tray()->menu().actions().value(0)->isEnabled());
    QVERIFY(tray()->icon().icon().pixmap(22).toImage() != idle);

    xClick(iconCentre(), 3);
    clickMenuEntry(QStringLiteral("结束投屏"));
    QTRY_VERIFY_WITH_TIMEOUT(client_->window()->mirroring().state() == MirrorController::State::Idle, 5000);
    QVERIFY(engine_->calls().contains(QStringLiteral("stopMirror")));
    QCOMPARE(tray()->icon().icon().pixmap(22).toImage(), idle);
}

// Each hold reaches the engine, and the icon, its menu and the mirror button
// say which one is in force; the stop lets it go.
void TrayTest::menuPausesBlanksAndResumes() {
    using Hold = MirrorController::Hold;
    const MirrorController& mirroring = client_->window()->mirroring();
    closeToTray();
    xClick(iconCentre(), 3);
    clickMenuEntry(QStringLiteral("开始投屏"));
    QTRY_VERIFY_WITH_TIMEOUT(mirroring.state() == MirrorController::State::Mirroring, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(tray()->icon().toolTip().contains(QStringLiteral("正在投屏")), 5000);
    const QImage streaming = tray()->icon().icon().pixmap(22).toImage();

    xClick(iconCentre(), 3);
    clickMenuEntry(QStringLiteral("暂停投屏"));
    QTRY_COMPARE_WITH_TIMEOUT(mirroring.hold(), Hold::Paused, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("setHold 1")), 5000);
    QVERIFY(tray()->icon().toolTip().contains(QStringLiteral("投屏已暂停")));
    QVERIFY(tray()->icon().icon().pixmap(22).toImage() != streaming);
    QCOMPARE(client_->mirrorButton()->accessibleName(), QStringLiteral("已暂停，点击结束投屏"));

    xClick(iconCentre(), 3);
    clickMenuEntry(QStringLiteral("黑屏"));
    QTRY_COMPARE_WITH_TIMEOUT(mirroring.hold(), Hold::Blanked, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("setHold 2")), 5000);
    QVERIFY(tray()->icon().toolTip().contains(QStringLiteral("黑屏中")));
    QCOMPARE(client_->mirrorButton()->accessibleName(), QStringLiteral("已黑屏，点击结束投屏"));

    xClick(iconCentre(), 3);
    clickMenuEntry(QStringLiteral("继续投屏"));
    QTRY_COMPARE_WITH_TIMEOUT(mirroring.hold(), Hold::None, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("setHold 0")), 5000);
    QVERIFY(tray()->icon().toolTip().contains(QStringLiteral("正在投屏")));
    QCOMPARE(tray()->icon().icon().pixmap(22).toImage(), streaming);
    QCOMPARE(client_->mirrorButton()->accessibleName(), QStringLiteral("结束投屏"));

    xClick(iconCentre(), 3);
    clickMenuEntry(QStringLiteral("暂停投屏"));
    QTRY_COMPARE_WITH_TIMEOUT(mirroring.hold(), Hold::Paused, 5000);
    xClick(iconCentre(), 3);
    clickMenuEntry(QStringLiteral("结束投屏"));
    QTRY_VERIFY_WITH_TIMEOUT(mirroring.state() == MirrorController::State::Idle, 5000);
    QCOMPARE(mirroring.hold(), Hold::None);
    xClick(iconCentre(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(tray()->menu().isVisible(), 5000);
    for (QAction* action : tray()->menu().actions())
        QVERIFY2(!action->isVisible() || action->text() != QStringLiteral("继续投屏"), "no hold offered when idle");
    tray()->menu().hide();
}

// The mirror button's right-click menu offers the same holds while mirroring.
void TrayTest::mirrorButtonsMenuHoldsTheCall() {
    const MirrorController& mirroring = client_->window()->mirroring();
    QVERIFY(QTest::qWaitForWindowExposed(client_->host()));
    const MainButton* button = client_->mirrorButton();
    const QPoint centre =
        client_->window()->mapToGlobal(client_->window()->mapFromScene(button->sceneBoundingRect().center()));
    xClick(centre, 1);
    QTRY_VERIFY_WITH_TIMEOUT(mirroring.state() == MirrorController::State::Mirroring, 5000);

    // The menu runs a loop of its own until it closes: it is read and worked
    // from inside that loop, once it is up.
    QStringList offered;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        watch.stop();
        for (QAction* action : menu->actions()) {
            if (action->isVisible())
                offered << action->text();
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("暂停投屏"))
                xClick(menu->mapToGlobal(menu->actionGeometry(action).center()), 1);
        }
    });
    watch.start();
    xClick(centre, 3);
    QTRY_VERIFY_WITH_TIMEOUT(engine_->calls().contains(QStringLiteral("setHold 1")), 5000);
    QCOMPARE(offered, (QStringList{"暂停投屏", "黑屏"}));
    QTRY_COMPARE_WITH_TIMEOUT(mirroring.hold(), MirrorController::Hold::Paused, 5000);
    QCOMPARE(client_->mirrorButton()->accessibleName(), QStringLiteral("已暂停，点击结束投屏"));
}

void TrayTest::menuQuits() {
    closeToTray();
    QSignalSpy destroyed(tray(), &QObject::destroyed);
    xClick(iconCentre(), 3);
    clickMenuEntry(QStringLiteral("退出"));
    QTRY_VERIFY_WITH_TIMEOUT(!tray()->isVisible(), 5000);
    QVERIFY(!client_->host()->isVisible());
}

// The tray's panel quits (or crashes) while the window is hidden in it: the
// window comes back, as nothing else could bring it back.
void TrayTest::windowComesBackWhenTheTrayGoes() {
    closeToTray();
    trayHost_.kill();
    QVERIFY(trayHost_.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(client_->host()->isVisible(), 5000);
    QVERIFY(!TrayIcon::available());
    startTrayHost();  // a panel again for the tests after this one
}

QTEST_MAIN(TrayTest)
#include "TrayTest.moc"
