// The client's message box on the Wayland desktop (sway): when the
// compositor hands the focus to the window the box blocks, raising that
// window above the box as sway does for a click, the box comes back on top
// with the focus instead of staying hidden behind a window that takes no
// input.
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>
#include <QtTest>
#include <memory>

#include "FlatMessageBox.h"
#include "GraphicsStyle.h"

namespace {

const QString kBlockedTitle = QStringLiteral("blocked-by-the-box");
const QString kBoxTitle = QStringLiteral("the-box");
// The longest a step waits for the compositor.
constexpr int kEventBoundMs = 20000;

QByteArray swaymsg(const QStringList& arguments) {
    QProcess sway;
    sway.start(QStringLiteral("swaymsg"), arguments);
    if (!sway.waitForFinished(10000) || sway.exitCode() != 0)
        qWarning() << "swaymsg" << arguments << "failed:" << sway.readAllStandardError();
    return sway.readAllStandardOutput();
}

// The node sway gives the keyboard focus, by its title.
QString focusedTitle(const QJsonObject& node) {
    if (node.value(QStringLiteral("focused")).toBool())
        return node.value(QStringLiteral("name")).toString();
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
            const QString title = focusedTitle(child.toObject());
            if (!title.isEmpty())
                return title;
        }
    }
    return QString();
}

QString swayFocus() {
    return focusedTitle(QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object());
}

}  // namespace

class MessageBoxFocusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void boxComesBackOnTopOfTheWindowItBlocks();

private:
    bool focusGoesToTheBlockedWindow();

    std::unique_ptr<GraphicsStyle> style;
};

void MessageBoxFocusTest::initTestCase() {
    QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
             "runs on the Wayland desktop of tests/support/with-wayland");
    qRegisterMetaType<QWindow*>();
    style = std::make_unique<GraphicsStyle>();
}

void MessageBoxFocusTest::boxComesBackOnTopOfTheWindowItBlocks() {
    QWidget blocked(nullptr, Qt::FramelessWindowHint);
    blocked.setWindowTitle(kBlockedTitle);
    blocked.setFixedSize(362, 535);  // larger than the box: it hides it whole when on top
    blocked.show();
    QVERIFY(QTest::qWaitForWindowExposed(&blocked));
    QTRY_COMPARE(swayFocus(), kBlockedTitle);

    // The box waits for its answer in a loop of its own: the steps run
    // inside it, and answer it whatever they found.
    bool cameBack = false;
    QTimer::singleShot(0, this, [&] {
        cameBack = focusGoesToTheBlockedWindow();
        if (QWindow* box = QGuiApplication::modalWindow())
            QTest::keyClick(box, cameBack ? Qt::Key_Return : Qt::Key_Escape);
    });
    const bool accepted =
        FlatMessageBox::present(FlatMessageBox::Kind::Warning, &blocked, kBoxTitle, QStringLiteral("text"));
    QVERIFY(cameBack);
    QVERIFY(accepted);  // the same box, answered once
}

// Whether the box, shown and focused, is back on top with the focus after
// sway gave the focus to the window it blocks.
bool MessageBoxFocusTest::focusGoesToTheBlockedWindow() {
    const auto boxFocused = [] {
        const QWindow* focus = QGuiApplication::focusWindow();
        return focus && focus->title() == kBoxTitle && swayFocus() == kBoxTitle;
    };
    if (!QTest::qWaitFor(boxFocused, kEventBoundMs))
        return false;
    // As a click on the blocked window does.
    QSignalSpy focusChanges(qApp, &QGuiApplication::focusWindowChanged);
    swaymsg({QStringLiteral("[title=\"%1\"] focus").arg(kBlockedTitle)});
    return QTest::qWaitFor([&] { return !focusChanges.isEmpty(); }, kEventBoundMs) &&
           QTest::qWaitFor(boxFocused, kEventBoundMs);
}

QTEST_MAIN(MessageBoxFocusTest)
#include "MessageBoxFocusTest.moc"
