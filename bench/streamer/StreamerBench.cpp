// Drives the library for the benchmark script:
//   streamer_bench send PORT SECONDS PRESET [on-change]
//                                             stream the screen, print figures
//   streamer_bench watch PORT CHANGES         paint changes, time their decoding
#include "AccessUnitDecoder.h"
#include "RtpProbe.h"
#include "StreamDecoder.h"
#include "StreamerIntf.h"
#include "TestScreen.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int send(uint16_t port, int seconds, int preset, bool changeDriven) {
    std::string summary;
    set_streamer_tracefun([&](unsigned int, const char*, char* text) {
        if (std::strstr(text, "capture-to-sent median"))
            summary = text;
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
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    before = Clock::now();
    streamer->stop();
    double stopMs = milliseconds(Clock::now() - before);
    double median = 0;
    unsigned long frames = 0;
    std::sscanf(summary.c_str(), "capture-to-sent median %lf ms over %lu frames", &median, &frames);
    std::printf("frames=%lu capture_to_sent_ms=%.2f start_ms=%.2f stop_ms=%.2f\n", frames, median, startMs, stopMs);
    return 0;
}

constexpr int kColumns = 16, kRows = 9, kWidth = 1920 / kColumns, kHeight = 1080 / kRows;
// The middle of the watched cell, away from edges the encoder blurs.
constexpr int kWatchedX = kColumns / 2 * kWidth + kWidth / 2, kWatchedY = kRows / 2 * kHeight + kHeight / 2;

// A changing grid so the encoder has real work; the watched cell comes last,
// so the change counts from when all of it is on screen.
void paintChange(TestScreen& screen, int step, Rgb watched) {
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            uint8_t shade = uint8_t((row * 31 + column * 17 + step * 47) & 0xFF);
            screen.fill(column * kWidth, row * kHeight, kWidth, kHeight, {shade, uint8_t(255 - shade), uint8_t(shade / 2)});
        }
    screen.fill(kColumns / 2 * kWidth, kRows / 2 * kHeight, kWidth, kHeight, watched);
}

// Waits for a decoded picture whose watched pixel is near colour; returns
// when it was decoded.
bool waitForColour(RtpProbe& probe, AccessUnitDecoder& decoder, Rgb colour, std::chrono::milliseconds limit,
                   Clock::time_point& decodedAt) {
    auto deadline = Clock::now() + limit;
    RtpPacket packet;
    while (Clock::now() < deadline) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (!probe.receive(packet, std::max(left, 1)) || packet.payloadType < 0)
            continue;
        const AVFrame* picture = decoder.feed(packet);
        if (picture && near(yuvPixel(picture, kWatchedX, kWatchedY), colour)) {
            decodedAt = Clock::now();
            return true;
        }
    }
    return false;
}

int watch(uint16_t port, int changes) {
    TestScreen screen;
    RtpProbe probe(port);
    AccessUnitDecoder decoder;
    if (!screen.valid()) {
        std::fprintf(stderr, "streamer_bench: no display\n");
        return 1;
    }
    screen.movePointer(0, 0);
    const Rgb watchedColours[] = {{255, 0, 0}, {0, 0, 255}};
    paintChange(screen, 0, watchedColours[0]);
    Clock::time_point decodedAt;
    if (!waitForColour(probe, decoder, watchedColours[0], 15000ms, decodedAt)) {
        std::fprintf(stderr, "streamer_bench: no stream arrived\n");
        return 1;
    }
    std::mt19937 random(7);
    std::vector<double> latencies;
    for (int step = 1; step <= changes; ++step) {
        Rgb colour = watchedColours[step % 2];
        paintChange(screen, step, colour);
        auto changedAt = Clock::now();
        if (waitForColour(probe, decoder, colour, 2000ms, decodedAt))
            latencies.push_back(milliseconds(decodedAt - changedAt));
        // Random pauses spread the changes over the capture's phase.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 200));
    }
    if (latencies.empty()) {
        std::fprintf(stderr, "streamer_bench: no change arrived\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double share) { return latencies[size_t(share * double(latencies.size() - 1))]; };
    std::printf("changes=%zu change_to_decoded_ms=%.2f p10=%.2f p90=%.2f\n", latencies.size(), at(0.5), at(0.1),
                at(0.9));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "send") == 0)
        return send(uint16_t(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]),
                    argc == 6 && std::strcmp(argv[5], "on-change") == 0);
    if (argc == 4 && std::strcmp(argv[1], "watch") == 0)
        return watch(uint16_t(std::atoi(argv[2])), std::atoi(argv[3]));
    std::fprintf(stderr, "usage: streamer_bench send PORT SECONDS PRESET [on-change] | watch PORT CHANGES\n");
    return 2;
}
