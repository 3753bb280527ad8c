// The real client (its main window with the real engine, in-process) finds
// tavi-receiver on an emulated host, logs in with the PIN the receiver asks
// for and mirrors; the receiver's own screen, read back from the display,
// shows the sender's screen. On X11 the sender's virtual display shows a
// pattern of four colours and the receiver has a virtual display of its own,
// as a receiver has its own screen; on the Wayland stand the two have an
// output each, the sender's painted by the compositor. Then
// four senders (the protocol spoken by hand, ffmpeg's pictures) split the
// receiver's screen into four tiles, and the one that asks is shown alone.
#include "ClientDriver.h"
#include "EmulatorProcess.h"
#include "FfmpegSender.h"
#include "FullscreenButton.h"
#include "MainButton.h"
#include "ReceiverProcess.h"
#include "SignallingClient.h"
#include "StewardIntf.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kName = QStringLiteral("Room 3");
const QString kPin = QStringLiteral("4821");
constexpr int kWaitMs = 30000;
const QColor kAccent(79, 210, 194);

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// The Wayland outputs the client mirrors and the receiver presents on.
const QString kSenderOutput = QStringLiteral("HEADLESS-1");
const QString kReceiverOutput = QStringLiteral("HEADLESS-2");

// A second virtual X display for the receiver, beside the test's own, for
// as long as it lives (with-xvfb's own clean-up ends it once its command's
// input closes). It shares this namespace's socket directory.
class SecondDisplay {
public:
    SecondDisplay() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVI_IN_NETNS"), QStringLiteral("0"));
        xvfb_.setProcessEnvironment(environment);
        xvfb_.start(QStringLiteral(TAVI_TEST_SUPPORT "/with-xvfb"),
                    {"--size", "1280x720", "--", "sh", "-c", "echo \"$DISPLAY\"; exec cat >/dev/null"});
        if (xvfb_.waitForStarted(10000) && xvfb_.waitForReadyRead(20000))
            name_ = QString::fromLatin1(xvfb_.readLine()).trimmed();
    }
    ~SecondDisplay() {
        xvfb_.closeWriteChannel();
        if (!xvfb_.waitForFinished(10000))
            xvfb_.kill();
    }
    const QString& name() const { return name_; }
    // An environment whose programs draw on it.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name_);
        return environment;
    }

private:
    QProcess xvfb_;
    QString name_;
};

bool near(QColor seen, QColor expected) {
    return qAbs(seen.red() - expected.red()) < 48 && qAbs(seen.green() - expected.green()) < 48 &&
           qAbs(seen.blue() - expected.blue()) < 48;
}

QByteArray output(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

// What the receiver's window shows, read back from the display: the
// compositor's output on Wayland, the X window itself on X11.
QImage receiverPicture(const SecondDisplay* display, const QString& waylandOutput) {
    if (!display)
        return QImage::fromData(output(QStringLiteral("grim"), {"-o", waylandOutput, "-"}), "PNG");
    const QByteArray window =
        output(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "\\(Tavi receiver\\)$"},
               display->environment())
            .split('\n')
            .first();
    if (window.isEmpty())
        return {};
    return QImage::fromData(output(QStringLiteral("import"),
                                   {"-display", display->name(), "-window", QString::fromLatin1(window), "png:-"}),
                            "PNG");
}

// A point of the picture, in parts of its width and height.
QColor at(const QImage& picture, double x, double y) {
    return picture.pixelColor(int(picture.width() * x), int(picture.height() * y));
}

// Whether the idle guide's PIN, in the accent colour, is on the picture.
bool showsThePin(const QImage& picture) {
    for (double x = 0.3; x < 0.7; x += 0.005) {
        if (near(at(picture, x, 0.45), kAccent))
            return true;
    }
    return false;
}

// Waits until the picture read back (the receiver's window, or a Wayland
// output) shows what check looks for; the last
// picture read is left in last.
bool readBackShows(const SecondDisplay* display, const QString& waylandOutput,
                   const std::function<bool(const QImage&)>& check, QImage* last) {
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        *last = receiverPicture(display, waylandOutput);
        if (!last->isNull() && check(*last))
            return true;
        QCoreApplication::processEvents();
    }
    return false;
}

// A point of the client's big button, above its text: filled while it
// mirrors, white while it waits for a click.
QPoint buttonInHost(const ClientDriver& client) {
    const QRectF area = client.mirrorButton()->sceneBoundingRect();
    const QPoint inView = client.window()->mapFromScene(area.center() - QPointF(0, area.height() / 3));
    return client.window()->viewport()->mapTo(client.host(), inView);
}

// Where that point is on the sender's screen, in parts of its width and
// height: the client's window sits in the screen's middle (moved there on
// X11, placed there by the compositor on Wayland).
QPointF buttonOnSenderScreen(const ClientDriver& client) {
    const QSizeF screen = QGuiApplication::primaryScreen()->geometry().size();
    const QPointF onScreen =
        QPointF(screen.width(), screen.height()) / 2 - QRectF(client.host()->rect()).center() + buttonInHost(client);
    return {onScreen.x() / screen.width(), onScreen.y() / screen.height()};
}

// Four colours, one to a quadrant, on the sender's X monitor.
class Pattern : public QWidget {
public:
    static const QColor kQuadrants[4];

    explicit Pattern(QScreen* screen) {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(screen->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int w = width() / 2, h = height() / 2;
        for (int i = 0; i < 4; ++i)
            painter.fillRect((i % 2) * w, (i / 2) * h, w, h, kQuadrants[i]);
    }
};

const QColor Pattern::kQuadrants[4] = {Qt::red, Qt::blue, Qt::green, Qt::yellow};

// A sender speaking the protocol by hand: logged in, its call set up, and
// ffmpeg streaming a picture to the ports the receiver gave.
struct HandSender {
    SignallingClient client;
    cm::CallBase call;
    std::unique_ptr<FfmpegSender> media;

    bool start(const std::string& device, const QString& picture) {
        if (!client.connectTo("127.0.0.1", 8080))
            return false;
        const auto login = client.login("");
        if (!login || login->result != 0)
            return false;
        call = {login->loginId, 1};
        const auto setup = client.setup(call, device);
        if (!setup || setup->result != 0)
            return false;
        media = std::make_unique<FfmpegSender>(setup->media.endpoint2.port, setup->media.endpoint1.port, 120, picture);
        return true;
    }

    bool askFullScreen() {
        cm::ModifyCallRqst modify;
        modify.call = call;
        modify.media = cm::clientMediaDesp();
        modify.media.format2.mode = 2;
        modify.media.format2.width = modify.media.format2.height = cm::kFullscreenOn;
        return client.send(modify);
    }
};

}  // namespace

class MirrorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void clientMirrorsToTheReceiversScreen();
    void fourSendersSplitTheScreen();
    void receiverMovesToItsScreenWhenItComes();  // last: it adds an output

private:
    QScreen* screenNamed(const QString& name) const;
    void paintSenderScreen(QColor wayland);
    void save(const QString& name, const QImage& picture);
    // Starts the receiver with those settings where it presents: on its own
    // X display, or on the Wayland stand's second output.
    std::unique_ptr<ReceiverProcess> startReceiver(QStringList settings, const QStringList& prefix = {});
    bool receiverShows(const std::function<bool(const QImage&)>& check, QImage* last) const {
        return readBackShows(display_.get(), kReceiverOutput, check, last);
    }

    QTemporaryDir dir_;
    std::unique_ptr<SecondDisplay> display_;
    std::unique_ptr<Pattern> pattern_;
};

void MirrorTest::initTestCase() {
    QVERIFY2(qEnvironmentVariable("TAVI_HOST_IPS").startsWith("192.0.2.11"), "run under netns-run --hosts 1");
    if (onWayland()) {
        QVERIFY2(screenNamed(kSenderOutput) && screenNamed(kReceiverOutput), "run on two outputs");
    } else {
        display_ = std::make_unique<SecondDisplay>();
        QVERIFY2(!display_->name().isEmpty(), "no second X display");
    }
    // The client and its engine keep settings, history and logs in the
    // current directory.
    QVERIFY(dir_.isValid());
    for (const char* file : {"TaviClient.ini", "log.properties"})
        QVERIFY(QFile::copy(QStringLiteral(TAVI_BIN_DIR "/") + file, dir_.filePath(file)));
    QVERIFY(QDir::setCurrent(dir_.path()));
}

QScreen* MirrorTest::screenNamed(const QString& name) const {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

std::unique_ptr<ReceiverProcess> MirrorTest::startReceiver(QStringList settings, const QStringList& prefix) {
    if (onWayland())
        settings << "screen = " + kReceiverOutput;
    return std::make_unique<ReceiverProcess>(
        settings, prefix, display_ ? display_->environment() : QProcessEnvironment::systemEnvironment());
}

void MirrorTest::save(const QString& name, const QImage& picture) {
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    QVERIFY(picture.save(QStringLiteral(SCREENSHOT_DIR "/") + name));
}

// X11: the pattern's window on the sender's monitor; Wayland: the output's
// background in one colour (a client cannot place a window there).
void MirrorTest::paintSenderScreen(QColor wayland) {
    if (onWayland()) {
        QCOMPARE(QProcess::execute(QStringLiteral("swaymsg"),
                                   {"output", kSenderOutput, "bg", wayland.name(), "solid_color"}),
                 0);
        return;
    }
    pattern_ = std::make_unique<Pattern>(QGuiApplication::primaryScreen());
    pattern_->show();
    QVERIFY(QTest::qWaitForWindowExposed(pattern_.get()));
}

void MirrorTest::clientMirrorsToTheReceiversScreen() {
    paintSenderScreen(Qt::magenta);
    // Reception figures every second, for the log when a check fails.
    const auto started = startReceiver({"name = " + kName, "pin-policy = fixed", "pin = " + kPin, "stats-interval = 1"},
                                       {QStringLiteral(TAVI_TEST_SUPPORT "/on-host"), QStringLiteral("1")});
    ReceiverProcess& receiver = *started;
    QVERIFY2(receiver.started(), receiver.log().constData());
    const QJsonObject presenting = receiver.presenting();
    QImage picture;
    // The idle guide shows before anyone mirrors.
    QVERIFY2(receiverShows(showsThePin, &picture), "the idle screen shows no PIN");
    save(QStringLiteral("receiver_%1_idle.png").arg(onWayland() ? "wayland" : "x11"), picture);

    ClientDriver client([](StewardNotify* notify) { return createSteward(notify); });
    if (!onWayland())
        client.host()->move(QGuiApplication::primaryScreen()->geometry().center() - client.host()->rect().center());
    QTRY_COMPARE_WITH_TIMEOUT(client.selection(), kName, kWaitMs);
    QVERIFY(client.clickMirror());
    QVERIFY(ClientDriver::enterPin(kPin, kWaitMs));
    QJsonObject login = receiver.waitFor(QStringLiteral("login"), field("result", 0), kWaitMs);
    QVERIFY2(!login.isEmpty(), receiver.log().constData());
    QVERIFY2(!receiver.waitFor(QStringLiteral("firstFrame"), {}, kWaitMs).isEmpty(), receiver.log().constData());
    QTRY_VERIFY_WITH_TIMEOUT(client.mirrorButton()->isChecked(), kWaitMs);

    // The corners of the sender's screen, away from the client's window in
    // its middle, as the receiver shows them.
    const auto showsTheSender = [](const QImage& p) {
        if (onWayland())
            return near(at(p, 0.1, 0.1), Qt::magenta) && near(at(p, 0.9, 0.9), Qt::magenta);
        return near(at(p, 0.1, 0.1), Pattern::kQuadrants[0]) && near(at(p, 0.9, 0.1), Pattern::kQuadrants[1]) &&
               near(at(p, 0.1, 0.9), Pattern::kQuadrants[2]) && near(at(p, 0.9, 0.9), Pattern::kQuadrants[3]);
    };
    QVERIFY2(receiverShows(showsTheSender, &picture), "the receiver's screen does not show the sender's");
    // The first pictures may be from before the click; the screenshot shows
    // the client's button as the user sees it by now.
    const QPointF button = buttonOnSenderScreen(client);
    const QColor mirroring = client.host()->grab().toImage().pixelColor(buttonInHost(client));
    const bool showsTheClient = receiverShows(
        [&](const QImage& p) { return showsTheSender(p) && near(at(p, button.x(), button.y()), mirroring); }, &picture);
    save(QStringLiteral("receiver_%1_mirroring.png").arg(onWayland() ? "wayland" : "x11"), picture);
    QVERIFY2(showsTheClient, "the receiver's screen does not show the client mirroring");
    QCOMPARE(picture.size(), QSize(presenting.value("width").toInt(), presenting.value("height").toInt()));

    // A change on the sender's screen reaches the receiver's.
    if (onWayland()) {
        paintSenderScreen(Qt::cyan);
        // The compositor paints the background through a helper of its own:
        // the change counts from when the sender's screen shows it.
        const auto cyanCorner = [](const QImage& p) { return near(at(p, 0.1, 0.1), Qt::cyan); };
        QImage sender;
        QVERIFY2(readBackShows(nullptr, kSenderOutput, cyanCorner, &sender), "the desktop did not change");
        const bool changed = receiverShows(cyanCorner, &picture);
        save(QStringLiteral("receiver_wayland_changed.png"), picture);
        if (!changed) {
            // What the receiver went through.
            qWarning("tavi-receiver's log:\n%s", receiver.log().constData());
        }
        QVERIFY2(changed, "the change on the sender's screen did not reach the receiver's");
    }
    QVERIFY(client.clickMirror());
    QVERIFY(!receiver.waitFor(QStringLiteral("hangup"), {}, kWaitMs).isEmpty());
    pattern_.reset();
}

void MirrorTest::fourSendersSplitTheScreen() {
    // In this namespace, where ffmpeg's senders reach it on 127.0.0.1.
    const auto started = startReceiver({"name = " + kName, "pin-policy = none"});
    ReceiverProcess& receiver = *started;
    QVERIFY2(receiver.started(), receiver.log().constData());
    // The third picture is 4:3: it keeps its aspect with bars beside it.
    const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    const QString sizes[4] = {"640x360", "640x360", "480x360", "640x360"};
    std::vector<std::unique_ptr<HandSender>> senders;
    for (int i = 0; i < 4; ++i) {
        senders.push_back(std::make_unique<HandSender>());
        const QString picture = QStringLiteral("color=c=%1:size=%2:rate=30").arg(colours[i].name(), sizes[i]);
        QVERIFY(senders.back()->start("PC-" + std::to_string(i + 1), picture));
        QVERIFY2(!receiver.waitFor(QStringLiteral("firstFrame"), {}, kWaitMs).isEmpty(), receiver.log().constData());
    }
    // Tile i in row i / 2, column i % 2; the middle of each shows its sender.
    const auto tileCentre = [](int i) { return QPointF(0.25 + 0.5 * (i % 2), 0.25 + 0.5 * (i / 2)); };
    const auto split = [&](const QImage& p) {
        for (int i = 0; i < 4; ++i) {
            if (!near(at(p, tileCentre(i).x(), tileCentre(i).y()), colours[i]))
                return false;
        }
        // Beside the 4:3 picture, the tile's dark ground.
        return at(p, 0.03, 0.75).value() < 60 && at(p, 0.47, 0.75).value() < 60;
    };
    QImage picture;
    const bool shown = receiverShows(split, &picture);
    save(QStringLiteral("receiver_split.png"), picture);
    QVERIFY2(shown, "the receiver's screen is not split into the four senders");

    // The third asks for full screen: it alone fills the screen's middle.
    QVERIFY(senders[2]->askFullScreen());
    QVERIFY(!receiver.waitFor(QStringLiteral("modify"), field("fullScreen", true), kWaitMs).isEmpty());
    const auto alone = [&](const QImage& p) {
        return near(at(p, 0.5, 0.5), colours[2]) && near(at(p, 0.25, 0.25), colours[2]) &&
               at(p, 0.05, 0.5).value() < 60;
    };
    QVERIFY2(receiverShows(alone, &picture), "the sender that asked is not shown alone");
    save(QStringLiteral("receiver_full_screen.png"), picture);
}

// The receiver's screen is not there at start: it presents on the primary
// meanwhile and moves to its own as the output comes. (A virtual X display
// cannot add a screen while it runs.)
void MirrorTest::receiverMovesToItsScreenWhenItComes() {
    if (!onWayland())
        QSKIP("needs the Wayland stand, which can add an output");
    const QString later = QStringLiteral("HEADLESS-3");
    ReceiverProcess receiver({"name = " + kName, "pin-policy = random", "screen = " + later});
    QVERIFY2(receiver.started(), receiver.log().constData());
    QCOMPARE(receiver.presenting().value("screen").toString(), kSenderOutput);
    QCOMPARE(receiver.waitFor(QStringLiteral("screenMissing"), {}, 0).value("instead").toString(), kSenderOutput);
    QCOMPARE(QProcess::execute(QStringLiteral("swaymsg"), {"create_output"}), 0);
    QVERIFY2(!receiver.waitFor(QStringLiteral("presenting"), field("screen", later), kWaitMs).isEmpty(),
             receiver.log().constData());
    QImage picture;
    QVERIFY2(readBackShows(nullptr, later, showsThePin, &picture), "the guide is not on the output that came");
}

QTEST_MAIN(MirrorTest)
#include "MirrorTest.moc"
