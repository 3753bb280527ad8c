// The main window as the X server shows it, with and without a compositing
// manager, grabbed from the screen into PNG files under <build>/screenshots
// for a person to look at. The checks look at the grabbed pixels: what the
// desktop shows around the window, and its title.
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "ClientDriver.h"
#include "FakeSteward.h"
#include "MainButton.h"
#include "WindowSystem.h"

namespace {

// The desktop's colour, set on the root window, so that a black frame
// cannot pass for the background (a compositor may paint its own).
const QColor kDesktop(0x33, 0x66, 0xcc);

bool near(QColor a, QColor b, int tolerance = 16) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class WindowPictureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void withoutCompositorTheWindowHasABorderNotABlackFrame();
    void withCompositorTheShadowBlendsWithTheDesktop();
    void theWindowListShowsItsTitle();

private:
    void start();
    // The host window's area of the screen, once the client has drawn it.
    void grabHost(const QString& name, QImage* image);
    static QString xprop(WId window, const char* property);

    QTemporaryDir dir_;
    QString startDir_;
    QDir output_;
    QProcess compositor_;
    std::unique_ptr<ClientDriver> client_;
};

void WindowPictureTest::initTestCase() {
    QCOMPARE(QProcess::execute(QStringLiteral("xsetroot"), {"-solid", kDesktop.name()}), 0);
    output_ = QDir(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(output_.mkpath(QStringLiteral(".")));
    startDir_ = QDir::currentPath();
    QVERIFY(dir_.isValid());
    QDir::setCurrent(dir_.path());  // the history file goes here
}

void WindowPictureTest::cleanupTestCase() { QDir::setCurrent(startDir_); }

void WindowPictureTest::init() { QVERIFY(!WindowSystem::hasCompositor()); }

void WindowPictureTest::cleanup() {
    client_.reset();
    if (compositor_.state() != QProcess::NotRunning) {
        compositor_.terminate();
        compositor_.waitForFinished(10000);
    }
}

void WindowPictureTest::start() {
    client_ = std::make_unique<ClientDriver>([](StewardNotify* notify) {
        auto* engine = new FakeSteward(notify);
        engine->receivers = {FakeSteward::receiver("192.0.2.11", "会议室 2 号屏")};
        return engine;
    });
    QTRY_COMPARE_WITH_TIMEOUT(client_->selection(), QStringLiteral("会议室 2 号屏"), 5000);
}

void WindowPictureTest::grabHost(const QString& name, QImage* image) {
    HostWidget* host = client_->host();
    QScreen* screen = host->screen();
    const QRect area = host->frameGeometry();
    // The band under the selector, in the accent colour, once drawn.
    const QPoint band = client_->window()->mapTo(host, QPoint(5, 340));
    QTRY_VERIFY2_WITH_TIMEOUT(
        (*image = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(),
         near(image->pixelColor(band * image->devicePixelRatio()), QColor(79, 210, 194))),
        "the window is drawn", 10000);
    const QString file = output_.filePath(name + QStringLiteral(".png"));
    if (!image->save(file))
        qWarning("cannot write %s", qPrintable(file));
    qInfo("%s", qPrintable(file));
}

QString WindowPictureTest::xprop(WId window, const char* property) {
    QProcess process;
    process.start(QStringLiteral("xprop"), {"-id", QString::number(window), QString::fromLatin1(property)});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A bare X server shows transparent pixels black: without a compositor the
// window is opaque, edged by a thin grey border, with no margin.
void WindowPictureTest::withoutCompositorTheWindowHasABorderNotABlackFrame() {
    start();
    QVERIFY(!client_->host()->hasShadow());
    QImage image;
    grabHost(QStringLiteral("main-window"), &image);
    const qreal ratio = image.devicePixelRatio();
    QCOMPARE(client_->host()->size(), QSize(322 + 2, 495 + 2));
    const QRect inner = image.rect();
    for (const QPoint& edge : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(),
                               QPoint(inner.center().x(), 0), QPoint(0, inner.center().y())}) {
        const QColor pixel = image.pixelColor(edge);
        QVERIFY2(near(pixel, QColor(116, 116, 116)), qPrintable(pixel.name()));
    }
    QVERIFY(near(image.pixelColor(QPoint(3, 3) * ratio), Qt::white));  // the window right inside it

    QVERIFY(client_->clickMirror());
    QTRY_VERIFY_WITH_TIMEOUT(client_->mirrorButton()->isChecked(), 5000);
    grabHost(QStringLiteral("main-window-mirroring"), &image);
}

// With a compositing manager the window is translucent around the main
// window, and the desktop shows through the shadow's margin.
void WindowPictureTest::withCompositorTheShadowBlendsWithTheDesktop() {
    compositor_.start(QStringLiteral("xcompmgr"), QStringList());
    QVERIFY2(compositor_.waitForStarted(10000), "xcompmgr is installed");
    QTRY_VERIFY_WITH_TIMEOUT(WindowSystem::hasCompositor(), 10000);
    start();
    QVERIFY(client_->host()->hasShadow());
    QCOMPARE(client_->host()->size(), QSize(322 + 40, 495 + 40));
    QImage image;
    grabHost(QStringLiteral("main-window-composited"), &image);
    // What the compositor shows for the desktop, well away from the window.
    const QRect area = client_->host()->frameGeometry();
    const QColor desktop = client_->host()
                               ->screen()
                               ->grabWindow(0, area.right() + 40, area.bottom() + 40, 1, 1)
                               .toImage()
                               .pixelColor(0, 0);
    QVERIFY(!near(desktop, Qt::black));
    const QRect inner = image.rect();
    for (const QPoint& corner : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()}) {
        const QColor pixel = image.pixelColor(corner);
        QVERIFY2(near(pixel, desktop), qPrintable(pixel.name() + QStringLiteral(" on ") + desktop.name()));
    }
}

// Task bars and window lists name the window; a frameless window still has
// a title for them.
void WindowPictureTest::theWindowListShowsItsTitle() {
    start();
    QCOMPARE(client_->host()->windowTitle(), QStringLiteral("Tavi投屏"));
    const QString name = xprop(client_->host()->winId(), "_NET_WM_NAME");
    QVERIFY2(name.contains(QStringLiteral("Tavi投屏")), qPrintable(name));
}

QTEST_MAIN(WindowPictureTest)
#include "WindowPictureTest.moc"
