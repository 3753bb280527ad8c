// Playout against a real sound server (with-pulse's null sinks) and ffmpeg
// as the sender, inside the test's own network namespace: the heard call's
// sound reaches the sink, the heard call follows the screen, and a flash of
// the picture is presented when the click of the sound that goes with it
// is heard.
#include "EventLog.h"
#include "FfmpegSender.h"
#include "MediaReceiver.h"
#include "PlayoutClock.h"
#include "ReceiverCall.h"
#include "ScreenPlaces.h"
#include "SoundFocus.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <random>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 48000;
// A tenth of a second, for telling tones apart.
constexpr int kWindow = kRate / 10;
constexpr double kToneHeard = 0.03;  // the senders' sine has amplitude 0.125
constexpr double kToneAbsent = 0.01;
constexpr int64_t kSecond = 1000000;

// Records a sink's monitor through parec, as mono 16-bit samples.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const QString& sink) {
        parec_.start(QStringLiteral("parec"), {"-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=48000",
                                               "--channels=1", "--latency-msec=20"});
        parec_.waitForStarted(5000);
    }
    ~MonitorRecorder() {
        parec_.kill();
        parec_.waitForFinished(5000);
    }

    // Waits until a second on end (ten windows in a row) satisfies heard;
    // false when none did in time.
    bool waitForSecond(const std::function<bool(const std::vector<int16_t>&)>& heard, int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        int inRow = 0;
        for (;;) {
            std::vector<int16_t> window;
            if (!nextWindow(window, deadline))
                return false;
            inRow = heard(window) ? inRow + 1 : 0;
            if (inRow == 10)
                return true;
        }
    }

private:
    bool nextWindow(std::vector<int16_t>& window, const QDeadlineTimer& deadline) {
        const qint64 bytes = kWindow * sizeof(int16_t);
        while (pending_.size() < bytes) {
            if (deadline.hasExpired() || parec_.state() != QProcess::Running)
                return false;
            if (parec_.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))))
                pending_.append(parec_.readAllStandardOutput());
        }
        window.resize(kWindow);
        std::memcpy(window.data(), pending_.constData(), bytes);
        pending_.remove(0, static_cast<int>(bytes));
        return true;
    }

    QProcess parec_;
    QByteArray pending_;
};

// The amplitude of one frequency in a window (Goertzel).
double amplitudeAt(const std::vector<int16_t>& window, double frequency) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / kRate);
    double previous = 0, beforePrevious = 0;
    for (int16_t sample : window) {
        const double next = sample / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = next;
    }
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(window.size());
}

std::function<bool(const std::vector<int16_t>&)> only(double heard, double absent) {
    return [heard, absent](const std::vector<int16_t>& window) {
        return amplitudeAt(window, heard) > kToneHeard && amplitudeAt(window, absent) < kToneAbsent;
    };
}

QString sine(int frequency) { return QStringLiteral("sine=frequency=%1:sample_rate=48000").arg(frequency); }
const QString kPicture = QStringLiteral("testsrc=size=320x180:rate=30");

// A call as the receiver holds it, without signalling.
struct Call {
    Call(int id, quint16 port, ScreenPlaces& places, EventLog& events) {
        auto media = std::make_unique<MediaReceiver>(true, QStringLiteral("tavi_sink_1"));
        QString error;
        listening = media->listen({port, quint16(port + 2)}, &error);
        EXPECT_TRUE(listening) << error.toStdString();
        call =
            std::make_unique<ReceiverCall>(ReceiverCall::Identity{id, id, quint32(id), 1}, QStringLiteral("sender"), 0,
                                           MediaPorts{port, quint16(port + 2)}, std::move(media), 1000, 60000, events);
        places.add(call.get());
    }
    bool listening = false;
    std::unique_ptr<ReceiverCall> call;
};

std::FILE* nowhere() {
    static std::FILE* file = std::fopen("/dev/null", "w");
    return file;
}

TEST(Playback, TheHeardCallsSoundReachesTheSinkAndFollowsTheScreen) {
    EventLog events(nowhere());
    ScreenPlaces places(4);
    SoundFocus focus(places);
    Call first(1, 20000, places, events);
    Call second(2, 20004, places, events);
    ASSERT_TRUE(first.listening && second.listening);
    MonitorRecorder recorder(QStringLiteral("tavi_sink_1"));
    FfmpegSender low(20000, 20002, 30, kPicture, {}, sine(440));
    FfmpegSender high(20004, 20006, 30, kPicture, {}, sine(880));

    // The first call on the screen is heard, the other not.
    EXPECT_TRUE(recorder.waitForSecond(only(440, 880), 15000));
    // Full screen takes the sound along.
    places.setFullScreen(second.call.get(), true);
    EXPECT_TRUE(recorder.waitForSecond(only(880, 440), 10000));
    // Back to the split screen, and the second ends: the first again.
    places.setFullScreen(second.call.get(), false);
    places.remove(second.call.get());
    EXPECT_TRUE(recorder.waitForSecond(only(440, 880), 10000));
}

// What the presentation and the playback did, on the local clock.
struct Presented {
    int64_t at;
    bool bright;
};
struct Heard {
    int64_t media;
    int64_t at;
    double peak;
};

// Shows pictures when due, as the screen wall does, and notes when each
// came on screen and whether it was bright.
class Presenter : public QObject {
public:
    explicit Presenter(const MediaReceiver& media) : media_(media) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&media_, &MediaReceiver::pictureQueued, this, &Presenter::schedule);
        connect(&timer_, &QTimer::timeout, this, &Presenter::present);
    }
    const std::vector<Presented>& presented() const { return presented_; }

private:
    void schedule() {
        const auto ms = media_.msUntilPictureDue();
        if (ms && (!timer_.isActive() || timer_.remainingTime() > *ms))
            timer_.start(*ms);
    }
    void present() {
        quint64 serial = 0;
        const auto frame = media_.latestFrame(&serial);
        if (frame && serial != shown_) {
            shown_ = serial;
            const uint8_t luma = frame->data[0][(frame->height / 2) * frame->linesize[0] + frame->width / 2];
            presented_.push_back({PlayoutClock::micros(MediaReceiver::Clock::now()), luma > 128});
        }
        schedule();
    }

    const MediaReceiver& media_;
    QTimer timer_;
    quint64 shown_ = 0;
    std::vector<Presented> presented_;
};

// When the sound of media time t is heard, from the frame that holds it.
const Heard* frameHolding(const std::vector<Heard>& heard, int64_t media) {
    for (const Heard& frame : heard) {
        if (frame.media <= media && media < frame.media + 20000)
            return &frame;
    }
    return nullptr;
}

// What a run of flashes and clicks showed: how much later each flash was
// presented than its click was heard, and the receiver's own account.
struct SyncRun {
    std::vector<double> offsetsMs;
    MediaStatistics statistics;
};

// A white picture and a 20 ms click at each whole second of the sender,
// sent to senderPort (and the three ports above it) for a receiver on 20000.
void playFlashesAndClicks(quint16 senderPort, SyncRun* run) {
    MediaReceiver media(true, QStringLiteral("tavi_sink_1"));
    QString error;
    ASSERT_TRUE(media.listen({20000, 20002}, &error)) << error.toStdString();
    media.setHeard(true);
    Presenter presenter(media);
    std::vector<Heard> heard;
    QObject context;
    QObject::connect(&media, &MediaReceiver::soundScheduled, &context,
                     [&heard](qint64 mediaMicros, qint64 at, double peak) {
                         heard.push_back({mediaMicros, at, peak});
                     });

    constexpr int kSeconds = 10;
    FfmpegSender sender(
        senderPort, senderPort + 2, kSeconds,
        QStringLiteral("color=c=black:s=320x180:r=30,drawbox=c=white:t=fill:enable=lt(mod(t\\,1)\\,0.02)"), {},
        QStringLiteral("aevalsrc=0.8*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.02):s=48000"));
    QEventLoop loop;
    QTimer::singleShot((kSeconds + 10) * 1000, &loop, &QEventLoop::quit);
    QObject::connect(&media, &MediaReceiver::receptionFailed, &loop, &QEventLoop::quit);
    // Until the sender's last flash has been presented and heard.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (!heard.empty() && heard.back().media >= sender.zeroAtUnixMicros() + (kSeconds - 1) * kSecond + 100000)
            loop.quit();
    });
    watch.start(100);
    loop.exec();

    ASSERT_FALSE(heard.empty()) << "no sound was played";
    const std::vector<Presented>& shown = presenter.presented();
    for (std::size_t i = 1; i < shown.size(); ++i) {
        if (!shown[i].bright || shown[i - 1].bright)
            continue;
        // Which of the sender's seconds flashed, from the sound's timing.
        const Heard* near = &*std::min_element(heard.begin(), heard.end(), [&](const Heard& a, const Heard& b) {
            return std::llabs(a.at - shown[i].at) < std::llabs(b.at - shown[i].at);
        });
        const int64_t mediaShown = near->media + (shown[i].at - near->at);
        const int64_t second = (mediaShown - sender.zeroAtUnixMicros() + kSecond / 2) / kSecond;
        // The first seconds settle the delay.
        if (second < 3)
            continue;
        const int64_t click = sender.zeroAtUnixMicros() + second * kSecond;
        const Heard* clickFrame = frameHolding(heard, click);
        ASSERT_NE(clickFrame, nullptr) << "second " << second;
        // The frame that holds the click's time carries it.
        EXPECT_GT(clickFrame->peak, 0.3) << "second " << second;
        const int64_t clickHeard = clickFrame->at + (click - clickFrame->media);
        run->offsetsMs.push_back((shown[i].at - clickHeard) / 1000.0);
    }
    run->statistics = media.takeStatistics();
}

// Lip sync within 40 ms, by the pictures presented and the sound heard, and
// by the receiver's own account.
void expectInSync(const SyncRun& run) {
    ASSERT_GE(run.offsetsMs.size(), 4u) << "flashes presented: too few";
    std::string listed;
    for (double offset : run.offsetsMs) {
        listed += std::to_string(static_cast<int>(std::lround(offset))) + " ";
        EXPECT_LE(std::fabs(offset), 40.0) << "picture minus sound, ms";
    }
    const MediaStatistics& statistics = run.statistics;
    ASSERT_TRUE(statistics.playout);
    EXPECT_GE(statistics.delayMs, 40);
    EXPECT_LE(statistics.delayMs, 120);
    ASSERT_TRUE(statistics.avOffsetMs);
    EXPECT_LE(std::fabs(*statistics.avOffsetMs), 40.0);
    EXPECT_EQ(statistics.picturesDropped, 0u);
    std::printf("A/V offsets (picture presented minus click heard), ms: %s\n", listed.c_str());
    std::printf("jitter %.1f ms, delay %.1f ms, scheduled A/V offset %.1f ms\n", statistics.jitterMs,
                statistics.delayMs, *statistics.avOffsetMs);
}

TEST(Playback, AFlashIsPresentedWhenItsClickIsHeard) {
    SyncRun run;
    ASSERT_NO_FATAL_FAILURE(playFlashesAndClicks(20000, &run));
    expectInSync(run);
}

// Forwards datagrams from ports to ports on loopback, each held back for up
// to maxDelay (in order, as a jittery link delivers them), on a thread of
// its own.
class JitteryRelay {
public:
    JitteryRelay(quint16 from, quint16 to, int ports, std::chrono::milliseconds maxDelay) : maxDelay_(maxDelay) {
        for (int i = 0; i < ports; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in local = loopback(quint16(from + i));
            ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
            inputs_.push_back({fd, quint16(to + i)});
        }
        output_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread(&JitteryRelay::run, this);
    }
    ~JitteryRelay() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
        thread_.join();
        for (const Input& input : inputs_)
            ::close(input.fd);
        ::close(output_);
        ::close(wake_);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Input {
        int fd;
        quint16 to;
    };
    struct Held {
        Clock::time_point due;
        quint16 to;
        std::vector<uint8_t> datagram;
    };

    static sockaddr_in loopback(quint16 port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    void run() {
        std::vector<pollfd> fds;
        for (const Input& input : inputs_)
            fds.push_back({input.fd, POLLIN, 0});
        fds.push_back({wake_, POLLIN, 0});
        for (;;) {
            int timeout = -1;
            if (!held_.empty())
                timeout = static_cast<int>(std::max<int64_t>(
                    std::chrono::ceil<std::chrono::milliseconds>(held_.front().due - Clock::now()).count(), 0));
            ::poll(fds.data(), fds.size(), timeout);
            if (fds.back().revents)
                return;
            for (std::size_t i = 0; i < inputs_.size(); ++i)
                if (fds[i].revents)
                    take(inputs_[i]);
            forwardDue();
        }
    }

    void take(const Input& input) {
        std::vector<uint8_t> datagram(65536);
        for (;;) {
            const ssize_t got = ::recv(input.fd, datagram.data(), datagram.size(), 0);
            if (got < 0)
                return;
            const auto delay = std::chrono::microseconds(random_() % (maxDelay_.count() * 1000));
            auto due = Clock::now() + delay;
            if (!held_.empty())
                due = std::max(due, held_.back().due);
            held_.push_back({due, input.to, {datagram.begin(), datagram.begin() + got}});
        }
    }

    void forwardDue() {
        while (!held_.empty() && held_.front().due <= Clock::now()) {
            const sockaddr_in to = loopback(held_.front().to);
            ::sendto(output_, held_.front().datagram.data(), held_.front().datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
            held_.pop_front();
        }
    }

    const std::chrono::milliseconds maxDelay_;
    std::vector<Input> inputs_;
    int output_ = -1;
    int wake_ = -1;
    std::deque<Held> held_;
    std::mt19937 random_{25};
    std::thread thread_;
};

TEST(Playback, OverAJitteryLinkTheDelayGrowsAndSoundKeepsWithThePicture) {
    // Every datagram, RTP and RTCP, held back up to 60 ms on its way.
    JitteryRelay relay(30000, 20000, 4, std::chrono::milliseconds(60));
    SyncRun run;
    ASSERT_NO_FATAL_FAILURE(playFlashesAndClicks(30000, &run));
    expectInSync(run);
    EXPECT_GT(run.statistics.jitterMs, 5);
    // The delay covers three times the jitter measured (within its last few
    // 2 ms steps); how much jitter the relay makes depends on the load, so
    // the delay is held to the receiver's own measure, not to a fixed figure.
    EXPECT_GE(run.statistics.delayMs, std::min(120.0, 3 * run.statistics.jitterMs) - 6);
}

}  // namespace
