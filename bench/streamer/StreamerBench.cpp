// Drives the library for the benchmark script:
//   streamer_bench send PORT SECONDS PRESET [on-change]
//                                             stream the screen, print figures
//   streamer_bench watch PORT SCENE           paint the scene (office, motion or
//                                             still), time and rate what arrives
//   streamer_bench convert                    time the conversion of whole frames
#include "AccessUnitDecoder.h"
#include "BenchScene.h"
#include "FrameScaler.h"
#include "PictureRater.h"
#include "RtpProbe.h"
#include "StreamerIntf.h"
#include "StudioLuma.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the whole process so far.
double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The last process or thread id handed out in this PID namespace (the bench
// runs in one of its own): its growth counts the threads started meanwhile.
long lastTaskId() {
    long id = -1;
    if (FILE* file = std::fopen("/proc/sys/kernel/ns_last_pid", "r")) {
        if (std::fscanf(file, "%ld", &id) != 1)
            id = -1;
        std::fclose(file);
    }
    return id;
}

int send(uint16_t port, int seconds, int preset, bool changeDriven) {
    std::string summary;
    std::atomic<int> threadSwitches{0};
    long long encoded = 0, skipped = 0;
    set_streamer_tracefun([&](unsigned int, const char*, char* text) {
        if (std::strstr(text, "capture-to-sent median"))
            summary = text;
        // Said at each close of the encoder: a thread switch re-opens it.
        long long sent = 0, skips = 0;
        if (std::strstr(text, " of them skip frames") &&
            std::sscanf(text, "%lld frames sent, %lld", &sent, &skips) == 2) {
            encoded += sent - skips;
            skipped += skips;
        }
        if (std::strstr(text, " threads now, for "))
            ++threadSwitches;
    });
    std::unique_ptr<StreamerIntf> streamer(createStreamer());
    streamer->init();
    _EncoderSettings settings{30, 1920, 1080, preset, 23, 8000};
    streamer->setEncoderSettings(&settings);
    streamer->setAudioDevice(kAudioNone);
    streamer->setVideoMode(changeDriven);
    streamer->setDestination("127.0.0.1", port, uint16_t(port + 4));
    auto before = Clock::now();
    if (streamer->start() != 0) {
        std::fprintf(stderr, "streamer_bench: start failed\n");
        return 1;
    }
    double startMs = milliseconds(Clock::now() - before);
    // The steady state: from a second after the start to the stop.
    std::this_thread::sleep_for(1s);
    double cpuBefore = cpuMilliseconds();
    long tasksBefore = lastTaskId();
    auto steadyFrom = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds) - 1s);
    double steadyCpu = cpuMilliseconds() - cpuBefore, steadySeconds = milliseconds(Clock::now() - steadyFrom) / 1000;
    long tasksStarted = lastTaskId() - tasksBefore;
    before = Clock::now();
    streamer->stop();
    double stopMs = milliseconds(Clock::now() - before);
    double median = 0, grab = 0, convert = 0, encode = 0, sending = 0;
    unsigned long frames = 0;
    std::sscanf(summary.c_str(),
                "capture-to-sent median %lf ms over %lu frames (grab %lf, convert %lf, encode %lf, send %lf ms)",
                &median, &frames, &grab, &convert, &encode, &sending);
    std::printf(
        "frames=%lu capture_to_sent_ms=%.2f grab_ms=%.2f convert_ms=%.2f encode_ms=%.2f send_ms=%.2f "
        "start_ms=%.2f stop_ms=%.2f steady_core_percent=%.2f threads_started_per_second=%.1f thread_switches=%d "
        "x264_frames=%lld skip_frames=%lld\n",
        frames, median, grab, convert, encode, sending, startMs, stopMs, steadyCpu / steadySeconds / 10,
        tasksBefore < 0 ? -1.0 : tasksStarted / steadySeconds, threadSwitches.load(), encoded, skipped);
    return 0;
}

// Paints the scene's steps on a thread of its own and remembers when each
// went on screen.
class ScenePainter {
public:
    explicit ScenePainter(BenchScene& scene) : scene_(scene), shownAt_(1 << 16) {
        shownAt_[scene_.step()] = Clock::now();
        thread_ = std::thread([this] { run(); });
    }
    ~ScenePainter() {
        stopping_ = true;
        thread_.join();
    }
    // When step went on screen; unset for a step not painted yet.
    Clock::time_point shownAt(uint16_t step) {
        std::lock_guard<std::mutex> lock(mutex_);
        return shownAt_[step];
    }
    bool content(uint16_t step, std::vector<uint32_t>& pixels) {
        std::lock_guard<std::mutex> lock(mutex_);
        return scene_.content(step, pixels);
    }

private:
    void run() {
        std::mt19937 random(7);
        auto next = Clock::now();
        while (!stopping_) {
            // Office: about ten changes a second at random moments, spread
            // over the capture's phase; motion: every frame at 30 a second.
            next += scene_.kind() == BenchScene::Kind::Motion ? std::chrono::microseconds(33333)
                                                              : std::chrono::microseconds(60000 + random() % 80000);
            std::this_thread::sleep_until(next);
            if (scene_.kind() == BenchScene::Kind::Still)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            scene_.paintNext();
            shownAt_[scene_.step()] = Clock::now();
        }
    }

    BenchScene& scene_;
    std::mutex mutex_;
    std::vector<Clock::time_point> shownAt_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

double at(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[size_t(share * double(values.size() - 1))];
}

// " name=median", or nothing when there is no value: a figure left out is
// missing from the table, not zero.
std::string medianField(const char* name, const std::vector<double>& values) {
    return values.empty() ? std::string() : " " + std::string(name) + "=" + std::to_string(at(values, 0.5));
}

// Receives the stream until it ends, timing each new step from when it was
// on screen to when the first picture showing it was decoded.
int watch(uint16_t port, BenchScene::Kind kind) {
    // Listening before anything else: the stream's first packets carry its
    // parameter sets.
    RtpProbe probe(port);
    AccessUnitDecoder decoder;
    BenchScene scene(kind);
    if (!scene.valid()) {
        std::fprintf(stderr, "streamer_bench: no display\n");
        return 1;
    }
    ScenePainter painter(scene);
    std::vector<double> psnr, settledPsnr;
    auto content = [&painter](uint16_t step, std::vector<uint32_t>& pixels) { return painter.content(step, pixels); };
    PictureRater rater(content, scene.width(), scene.height());
    std::printf("ready\n");
    std::fflush(stdout);

    // Quality of the first picture of a step, and of the settled one a while
    // later (the encoder may refine a change in the frames after it). The
    // same steps for every contender, about two a second: the office's
    // steps differ (every third scrolls the panel), and picking them by time
    // from the stream's start made each contender rate others.
    constexpr auto kSilenceEnds = 1500ms, kSettled = 45ms;
    const int ratedEvery = kind == BenchScene::Kind::Motion ? 15 : 5;
    Clock::time_point firstPacket, lastPacket, firstPicture;
    size_t bytes = 0, pictures = 0;
    // The payload of the access unit being received, and of the pictures
    // that show a step shown before: on a still screen, every frame after
    // the first, without the key frame that opens the stream.
    size_t unitBytes = 0, repeatBytes = 0, repeats = 0;
    std::vector<double> latencies;
    uint16_t settling = 0;  // the step whose settled picture is to be rated
    Clock::time_point settlingFrom;
    std::vector<bool> seen(1 << 16);
    auto giveUp = Clock::now() + 15s;
    RtpPacket packet;
    while (Clock::now() < giveUp) {
        if (!probe.receive(packet, 100) || packet.payloadType < 0) {
            if (pictures > 0 && Clock::now() - lastPacket > kSilenceEnds)
                break;
            continue;
        }
        lastPacket = Clock::now();
        giveUp = lastPacket + 15s;
        if (bytes == 0)
            firstPacket = lastPacket;
        bytes += packet.size;
        unitBytes += packet.payload.size();
        const AVFrame* picture = decoder.feed(packet);
        if (!picture)
            continue;
        size_t pictureBytes = std::exchange(unitBytes, 0);
        uint16_t step = 0;
        if (!scene.stamp().read(picture, step))
            continue;
        auto decodedAt = Clock::now();
        if (pictures++ == 0)
            firstPicture = decodedAt;
        if (seen[step]) {
            repeatBytes += pictureBytes;
            ++repeats;
            if (step == settling && decodedAt - settlingFrom >= kSettled) {
                rater.rate(picture, step, settledPsnr);
                settling = 0;
            }
            continue;
        }
        seen[step] = true;
        auto shownAt = painter.shownAt(step);
        // Steps shown before the stream began would time and rate the start-up.
        if (shownAt <= firstPicture)
            continue;
        latencies.push_back(milliseconds(decodedAt - shownAt));
        if (step % ratedEvery == 0) {
            rater.rate(picture, step, psnr);
            settling = step;
            settlingFrom = decodedAt;
        }
    }
    rater.finish();
    if (pictures == 0) {
        std::fprintf(stderr, "streamer_bench: no stream arrived\n");
        return 1;
    }
    double seconds = std::max(milliseconds(lastPacket - firstPacket) / 1000, 0.001);
    std::printf(
        "changes=%zu kbps=%.0f bytes_per_picture=%.0f pictures=%zu decoder_errors=%zu%s%s%s%s%s%s\n", latencies.size(),
        double(bytes) * 8 / 1000 / seconds, double(bytes) / double(pictures), pictures, decoder.errors(),
        repeats ? (" repeat_bytes_per_picture=" + std::to_string(double(repeatBytes) / double(repeats))).c_str() : "",
        medianField("change_to_decoded_ms", latencies).c_str(),
        latencies.empty() ? "" : (" p10=" + std::to_string(at(latencies, 0.1))).c_str(),
        latencies.empty() ? "" : (" p90=" + std::to_string(at(latencies, 0.9))).c_str(),
        medianField("psnr_y", psnr).c_str(), medianField("settled_psnr_y", settledPsnr).c_str());
    return 0;
}

// The median wall time of a few dozen runs of work, in milliseconds.
template <typename Work>
double medianMilliseconds(Work work) {
    std::vector<double> times;
    for (int run = 0; run < 41; ++run) {
        auto before = Clock::now();
        work();
        times.push_back(milliseconds(Clock::now() - before));
    }
    return at(times, 0.5);
}

// Whole frames of varied pixels through the luma alone and through the
// scaler (libyuv's chroma, the exact luma, the pool's bands), at the
// screen's size and from a 2160p screen to the stream's 1080p.
int convert() {
    auto frameOf = [](int width, int height, std::vector<uint8_t>& pixels) {
        pixels.resize(size_t(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 2654435761u) >> 13);
        streamer::CapturedFrame frame;
        frame.pixels = pixels.data();
        frame.stride = width * 4;
        frame.width = width;
        frame.height = height;
        return frame;
    };
    std::vector<uint8_t> hdPixels, uhdPixels, luma(size_t(1920) * 1080);
    streamer::CapturedFrame hd = frameOf(1920, 1080, hdPixels), uhd = frameOf(3840, 2160, uhdPixels);
    double lumaMs = medianMilliseconds(
        [&] { streamer::convertStudioLuma(hd.pixels, hd.stride, false, luma.data(), 1920, 1920, 1080); });
    streamer::FrameScaler scaler;
    auto wholeFrame = [&](streamer::CapturedFrame& frame) {
        return medianMilliseconds([&] {
            frame.damage.assign(1, {0, 0, frame.width, frame.height});
            scaler.scale(frame, 1920, 1080);
        });
    };
    double hdMs = wholeFrame(hd), uhdMs = wholeFrame(uhd);
    std::printf("luma_ms=%.3f convert_1080_ms=%.3f convert_2160_to_1080_ms=%.3f\n", lumaMs, hdMs, uhdMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_FATAL);  // a lost packet's complaints would drown the figures
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "send") == 0)
        return send(uint16_t(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]),
                    argc == 6 && std::strcmp(argv[5], "on-change") == 0);
    if (argc == 2 && std::strcmp(argv[1], "convert") == 0)
        return convert();
    BenchScene::Kind kind;
    if (argc == 4 && std::strcmp(argv[1], "watch") == 0 && BenchScene::parse(argv[3], kind))
        return watch(uint16_t(std::atoi(argv[2])), kind);
    std::fprintf(
        stderr,
        "usage: streamer_bench send PORT SECONDS PRESET [on-change] | watch PORT office|motion|still | convert\n");
    return 2;
}
