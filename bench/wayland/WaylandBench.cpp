// The two halves of the portal benchmark (bench/wayland/run), which the
// sender under test runs between:
//   wayland_bench scene SECONDS    a full-screen window (Wayland or X11, as Qt
//                                   finds the session) whose whole picture moves
//                                   thirty times a second, each step stamped with
//                                   its number; prints "shown STEP NS" per step
//   wayland_bench decode PORT      decodes the RTP stream on PORT as a receiver
//                                   does until it falls silent; prints "decoded
//                                   STEP NS" when a step is first seen
// NS is the monotonic clock both share, so the script pairs them up.
#include "AccessUnitDecoder.h"
#include "FrameStamp.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using Clock = std::chrono::steady_clock;

// The run script's desktop, streamed at its own size.
constexpr int kScreenWidth = 1920;

namespace {

long long nanoseconds(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Moving bands of colour with the step's stamp: every pixel changes every step.
class MovingScene : public QRasterWindow {
public:
    explicit MovingScene(QSize size) : picture_(size, QImage::Format_RGB32), stamp_(size.width()) {}

    void nextStep() {
        ++step_;
        QPainter painter(&picture_);
        const int band = 64, shift = step_ * 8 % (2 * band);
        for (int x = -2 * band; x < picture_.width(); x += band) {
            const int shade = (x / band + step_) % 2 ? 200 : 40;
            painter.fillRect(x + shift, 0, band, picture_.height(), QColor(shade, 255 - shade, (shade + step_) % 256));
        }
        painter.end();
        stamp_.paint(reinterpret_cast<uint32_t*>(picture_.bits()), picture_.bytesPerLine() / 4, step_);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).drawImage(0, 0, picture_);
        // The window system gets the picture as this returns.
        std::printf("shown %u %lld\n", unsigned(step_), nanoseconds(Clock::now()));
    }

private:
    QImage picture_;
    FrameStamp stamp_;
    uint16_t step_ = 0;
};

int scene(int argc, char** argv, int seconds) {
    QGuiApplication app(argc, argv);
    const QSize size = QGuiApplication::primaryScreen()->size();
    MovingScene window(size);
    window.resize(size);
    window.showFullScreen();
    QTimer steps;
    steps.setTimerType(Qt::PreciseTimer);
    QObject::connect(&steps, &QTimer::timeout, &window, &MovingScene::nextStep);
    steps.start(33);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}

int decode(uint16_t port) {
    RtpProbe probe(port);
    AccessUnitDecoder decoder;
    const FrameStamp stamp(kScreenWidth);
    std::vector<bool> seen(1 << 16);
    size_t pictures = 0;
    auto giveUp = Clock::now() + std::chrono::seconds(20);
    RtpPacket packet;
    while (Clock::now() < giveUp) {
        if (!probe.receive(packet, 100) || packet.payloadType < 0)
            continue;
        // Silence once the stream has begun ends it.
        giveUp = Clock::now() + std::chrono::milliseconds(pictures ? 1500 : 20000);
        const AVFrame* picture = decoder.feed(packet);
        if (!picture)
            continue;
        ++pictures;
        uint16_t step = 0;
        if (stamp.read(picture, step) && !seen[step]) {
            seen[step] = true;
            std::printf("decoded %u %lld\n", unsigned(step), nanoseconds(Clock::now()));
        }
    }
    std::printf("pictures=%zu\n", pictures);
    return pictures ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "scene") == 0)
        return scene(argc, argv, std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "decode") == 0)
        return decode(uint16_t(std::atoi(argv[2])));
    std::fprintf(stderr, "usage: wayland_bench scene SECONDS | decode PORT\n");
    return 2;
}
