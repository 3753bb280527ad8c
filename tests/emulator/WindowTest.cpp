// The emulator's window on a virtual display: one tile per sender, the
// full-screen sender alone, each labelled with its device name and with a
// meter of its sound; the casting PIN shown to the room.
#include "FfmpegSender.h"
#include "TestCall.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QThread>
#include <QUdpSocket>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kRed = QStringLiteral("color=c=red:size=640x360:rate=30");
const QString kBlue = QStringLiteral("color=c=blue:size=640x360:rate=30");

QString run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    const QByteArray out = process.readAllStandardOutput();
    if (output)
        *output = out;
    return QString::fromUtf8(out).trimmed();
}

QImage windowPicture() {
    const QString window =
        run("xdotool", {"search", "--name", "Tavi receiver emulator"}).section(QLatin1Char('\n'), 0, 0);
    if (window.isEmpty())
        return {};
    QByteArray png;
    run("import", {"-window", window, "png:-"}, &png);
    return QImage::fromData(png, "PNG");
}

bool isRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }
bool isBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }
bool isWhite(QRgb c) { return qRed(c) > 220 && qGreen(c) > 220 && qBlue(c) > 220; }
bool isAccent(QRgb c) { return qAbs(qRed(c) - 79) < 30 && qAbs(qGreen(c) - 210) < 30 && qAbs(qBlue(c) - 194) < 30; }

bool hasPixel(const QImage& picture, const QRect& area, bool (*test)(QRgb)) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(picture.pixel(x, y)))
                return true;
    return false;
}

// Whether some pixel of the area is white: the label's text.
bool hasText(const QImage& picture, const QRect& area) { return hasPixel(picture, area, isWhite); }

// Waits until the window shows what check looks for.
bool windowShows(const std::function<bool(const QImage&)>& check, QImage* last) {
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        *last = windowPicture();
        if (!last->isNull() && check(*last))
            return true;
        QThread::msleep(200);
    }
    return false;
}

TEST(Window, ShowsOneLabelledTilePerSenderAndTheFullScreenSenderAlone) {
    EmulatorProcess emulator({"--size", "800x400"}, {}, EmulatorProcess::Display::Window);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    TestCall red = TestCall::setUp(emulator, "red sender");
    TestCall blue = TestCall::setUp(emulator, "blue sender");
    FfmpegSender redMedia(red.videoPort(), red.audioPort(), 20, kRed);
    FfmpegSender blueMedia(blue.videoPort(), blue.audioPort(), 20, kBlue);
    ASSERT_TRUE(emulator.arrives("firstFrame", field("call", red.id()), 20000));
    ASSERT_TRUE(emulator.arrives("firstFrame", field("call", blue.id()), 20000));

    QImage picture;
    const bool split = windowShows(
        [](const QImage& p) {
            const int w = p.width(), h = p.height();
            return isRed(p.pixel(w / 4, h / 2)) && isBlue(p.pixel(3 * w / 4, h / 2)) &&
                   hasText(p, {8, h - 60, w / 2 - 16, 50});
        },
        &picture);
    EXPECT_TRUE(split) << "window " << picture.width() << "x" << picture.height();

    // The sine of the sender (about -21 dBFS) fills about two thirds of the
    // meter along the red tile's bottom edge.
    const bool metered = windowShows(
        [](const QImage& p) {
            const int row = p.height() - 4 - 8 - 4;
            const int left = 12, width = p.width() / 2 - 24;
            return isAccent(p.pixel(left + width * 3 / 10, row)) && !isAccent(p.pixel(left + width * 9 / 10, row));
        },
        &picture);
    EXPECT_TRUE(metered);
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    picture.save(QStringLiteral(SCREENSHOT_DIR "/emulator-senders.png"));

    emulator.command(QStringLiteral("fullscreen %1 on").arg(blue.id()));
    const bool fullScreen = windowShows(
        [](const QImage& p) {
            return isBlue(p.pixel(p.width() / 4, p.height() / 2)) && isBlue(p.pixel(3 * p.width() / 4, p.height() / 2));
        },
        &picture);
    EXPECT_TRUE(fullScreen);

    emulator.command(QStringLiteral("fullscreen %1 off").arg(blue.id()));
    EXPECT_TRUE(windowShows([](const QImage& p) { return isRed(p.pixel(p.width() / 4, p.height() / 2)); }, &picture));
}

// The PIN a login must give, in the accent colour under the idle text; none
// without a PIN.
TEST(Window, ShowsTheCastingPinWhileIdle) {
    const auto pinShown = [](const QImage& p) {
        return hasPixel(p, {p.width() / 3, p.height() / 2 + 10, p.width() / 3, p.height() / 2 - 20}, isAccent);
    };
    QImage picture;
    {
        EmulatorProcess emulator({"--size", "800x400", "--pin", "4711"}, {}, EmulatorProcess::Display::Window);
        ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
        EXPECT_TRUE(windowShows(pinShown, &picture));
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        picture.save(QStringLiteral(SCREENSHOT_DIR "/emulator-idle-pin.png"));
    }
    EmulatorProcess emulator({"--size", "800x400"}, {}, EmulatorProcess::Display::Window);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    ASSERT_TRUE(windowShows([](const QImage& p) { return hasText(p, {0, 0, p.width(), p.height()}); }, &picture));
    EXPECT_FALSE(pinShown(picture));
}

// Qt takes its own options off a program's command line, and on X11 "--name"
// is one of them: the emulator with its window still answers with the name
// it was given.
TEST(Window, AnswersDiscoveryWithTheNameGiven) {
    EmulatorProcess emulator({"--size", "800x400", "--name", "Hall 9"}, {}, EmulatorProcess::Display::Window);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    QUdpSocket probe;
    QByteArray request(80, '\0');
    request.replace(0, 4, QByteArray::fromHex("fffefdfc"));
    ASSERT_EQ(probe.writeDatagram(request, QHostAddress::LocalHost, 8089), request.size());
    ASSERT_TRUE(probe.waitForReadyRead(10000));
    QByteArray reply(int(probe.pendingDatagramSize()), '\0');
    probe.readDatagram(reply.data(), reply.size());
    ASSERT_EQ(reply.size(), 384);
    EXPECT_EQ(reply.mid(76, 296).constData(), std::string("Hall 9"));
}

}  // namespace
