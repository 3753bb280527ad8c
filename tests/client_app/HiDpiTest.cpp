// The client on an X server whose desktop asks for 192 dpi (Xft.dpi), set up
// as the program sets itself up: twice as large, and drawn at the screen's
// density rather than enlarged. Leaves <build>/screenshots/main-window-192dpi.png.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "ClientDriver.h"
#include "ConfigButton.h"
#include "FakeSteward.h"
#include "GraphicsStyle.h"
#include "WindowSystem.h"

namespace {

constexpr int kScale = 2;  // 192 dpi over 96

// Pixels of a and b (same size) that differ by more than tolerance in a channel.
int differingPixels(const QImage& a, const QImage& b, int tolerance) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) > tolerance || qAbs(p.green() - q.green()) > tolerance ||
                qAbs(p.blue() - q.blue()) > tolerance)
                ++count;
        }
    }
    return count;
}

}  // namespace

class HiDpiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowsScaleWithTheDesktop();
    void imagesComeAtTheScreenDensity();
    void drawnControlsAreAsSharpAsPaintedAtThatDensity();

private:
    QTemporaryDir dir_;
    QString startDir_;
};

void HiDpiTest::initTestCase() {
    startDir_ = QDir::currentPath();
    QVERIFY(dir_.isValid());
    QDir::setCurrent(dir_.path());  // the history file goes here
}

void HiDpiTest::cleanupTestCase() { QDir::setCurrent(startDir_); }

void HiDpiTest::windowsScaleWithTheDesktop() {
    QCOMPARE(qApp->devicePixelRatio(), qreal(kScale));
    // Fonts keep their size in the window's own (scaled) pixels.
    QCOMPARE(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()), 96);
}

void HiDpiTest::imagesComeAtTheScreenDensity() {
    const GraphicsStyle style;
    for (const QPixmap* pixmap :
         {&style.bluehandPixmap, &style.whitehandPixmap, &style.configPixmap, &style.exitPixmap, &style.checkPixmap}) {
        QCOMPARE(pixmap->devicePixelRatio(), qreal(kScale));
        QVERIFY(!pixmap->isNull());
    }
    QCOMPARE(style.bluehandPixmap.size(), QSize(26, 33) * kScale);
}

// The settings button as the window shows it against the same button painted
// straight onto an image of twice the density: an enlarged picture of the
// one-density drawing would differ along every stroke.
void HiDpiTest::drawnControlsAreAsSharpAsPaintedAtThatDensity() {
    ClientDriver client([](StewardNotify* notify) { return new FakeSteward(notify); });
    const QImage window = client.window()->grab().toImage();
    QCOMPARE(window.size(), QSize(322, 495) * kScale);
    const QRect settings(QPoint(29, 442) * kScale, QSize(70, 36) * kScale);

    ConfigButton button(nullptr);
    QImage painted(settings.size(), QImage::Format_ARGB32);
    painted.setDevicePixelRatio(kScale);
    painted.fill(Qt::white);
    QPainter painter(&painted);
    painter.setRenderHints(client.window()->renderHints());
    QStyleOptionGraphicsItem option;
    button.paint(&painter, &option, nullptr);
    painter.end();

    const QImage shown = window.copy(settings).convertToFormat(QImage::Format_ARGB32);
    const int differing = differingPixels(shown, painted, 48);
    QVERIFY2(differing < settings.width() * settings.height() / 100, qPrintable(QString::number(differing)));

    QVERIFY(QTest::qWaitForWindowExposed(client.host()));
    const QRect area = client.host()->frameGeometry();
    const QImage screen =
        client.host()->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const QString file = QDir(QStringLiteral(SCREENSHOT_DIR)).filePath(QStringLiteral("main-window-192dpi.png"));
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    QVERIFY(screen.save(file));
    qInfo("%s", qPrintable(file));
}

int main(int argc, char** argv) {
    WindowSystem::followDesktopScale();  // as the program does
    QApplication app(argc, argv);
    HiDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HiDpiTest.moc"
