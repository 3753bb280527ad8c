// Mirrors a stamped screen to a receiver and times the way to its screen:
//   receiver_bench IP PORT DISPLAY PID SECONDS [PIN]
// The engine mirrors this process's display (DISPLAY) to the receiver at
// IP:PORT, whose screen is DISPLAY and whose process is PID; the office
// scene steps 30 times a second for SECONDS. Prints the table rows of
// bench/receiver/run: change-to-presented against change-to-decoded (the
// same stream decoded as it leaves the sender), out-of-order presentations,
// the receiver's CPU per presented frame and its memory.
#include "BenchScene.h"
#include "PresentedStampReader.h"
#include "SentStreamDecoder.h"
#include "Steward.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using Stamps = std::map<uint16_t, Clock::time_point>;

namespace {

constexpr auto kStep = std::chrono::microseconds(33333);
constexpr auto kFirstPictureWait = std::chrono::seconds(20);
// What is still on its way once the scene stops.
constexpr auto kLastPicturesWait = std::chrono::milliseconds(500);

// These calls arrive on the engine's threads and do not call back into it. The end of a call is
// reported on stderr, which keeps stdout for the table, and does not stop the run.
class QuietNotify : public StewardNotify {
public:
    void onServerDetected(const _ServerInfo*) override {}
    void onCallEnd(const Reason& reason) override {
        std::fprintf(stderr, "bench: the call ended (%ld)\n", long(reason));
    }
    void onCallUpdate(bool) override {}
};

// User and system CPU of a process in ms.
double cpuMs(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    // The process name in parentheses may itself hold spaces or parentheses, so counting starts
    // after the last one, at field 3. Fields 14 and 15 are user and system time in clock ticks: at
    // 100 ticks a second, 250 and 50 make 3000 ms. The process must exist, as substr throws on an
    // empty text.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stod(field);
        if (index == 15) {
            system = std::stod(field);
            break;
        }
    }
    return (user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status in MB ("VmRSS", "VmHWM").
double statusMb(long pid, const std::string& key) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        // The comparison includes the colon, so a longer key that merely starts with this one does
        // not match. The value is in kB and stod stops at the unit: 204800 kB gives 200. A key
        // that is not found gives 0.
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
    return 0;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Picks a measured value without interpolating: for 10, 20, 30 and 40 a share of 0.5 gives
    // index 2, so 30. The min keeps a share of 1 inside the vector.
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

// Milliseconds from each step's change to its arrival, for the steps that arrived.
std::vector<double> delays(const Stamps& changed, const Stamps& arrived) {
    std::vector<double> result;
    // Walks the measured changes only, so arrivals from the warm-up are ignored. A step that never
    // arrived adds no delay, which is why the table also gives the number of steps that did.
    for (const auto& [step, at] : changed) {
        const auto found = arrived.find(step);
        if (found != arrived.end())
            result.push_back(std::chrono::duration<double, std::milli>(found->second - at).count());
    }
    return result;
}

const char* verdict(bool met) { return met ? "met" : "missed"; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s IP PORT DISPLAY PID SECONDS [PIN]\n", argv[0]);
        return 2;
    }
    const std::string ip = argv[1];
    const auto port = static_cast<unsigned short>(std::stoi(argv[2]));
    const long pid = std::stol(argv[4]);
    const int seconds = std::stoi(argv[5]);
    av_log_set_level(AV_LOG_QUIET);

    BenchScene scene(BenchScene::Kind::Office);
    if (!scene.valid()) {
        std::fprintf(stderr, "bench: no sender display\n");
        return 1;
    }
    std::string why;
    SentStreamDecoder sent("br0", ip, scene.stamp());
    PresentedStampReader shown(argv[3], scene.width(), scene.height());
    // Both observers run before the call is set up, so they are there for its first pictures. The
    // second is not started when the first fails, so why holds the message of the one that did.
    if (!sent.start(&why) || !shown.start(&why)) {
        std::fprintf(stderr, "bench: %s\n", why.c_str());
        return 1;
    }
    // Declared before the engine, so it is destroyed after it and outlives the callbacks.
    QuietNotify notify;
    Steward steward(&notify);
    // 2 is kMirrorModeVideo; the mode is chosen before startMirror so that the stream begins with
    // its settings.
    steward.setMirrorMode(2);
    const int login = argc > 6 ? steward.login(ip.c_str(), port, argv[6]) : steward.login(ip.c_str(), port);
    if (login != 0 || steward.startMirror() != 0) {
        std::fprintf(stderr, "bench: cannot mirror to %s:%d (login %d)\n", ip.c_str(), port, login);
        return 1;
    }

    // Steps until the receiver shows the picture.
    const auto giveUp = Clock::now() + kFirstPictureWait;
    // Deadlines advance by a fixed step from here instead of from each wake-up, so a late wake-up
    // or slow paint does not add up to drift. The measured loop carries on with the same next,
    // without a break in the pace.
    auto next = Clock::now();
    while (shown.presented().empty()) {
        if (Clock::now() > giveUp) {
            std::fprintf(stderr, "bench: the receiver's screen shows no stamp\n");
            return 1;
        }
        scene.paintNext();
        std::this_thread::sleep_until(next += kStep);
    }

    // Starts empty after the warm-up, so only steps painted from here on count in the delays.
    Stamps changed;
    const double cpuBefore = cpuMs(pid);
    // The warm-up's steps are already in the reader's map; their number is subtracted later to get
    // the frames presented during the measurement.
    const std::size_t shownBefore = shown.presented().size();
    const int steps = seconds * 30;
    for (int i = 0; i < steps; ++i) {
        scene.paintNext();
        // The time is taken after painting, so the delays leave out the drawing call itself. Step
        // numbers are 16-bit keys, so a run has to stay below 65536 steps, about 36 minutes at 30
        // a second.
        changed.emplace(scene.step(), Clock::now());
        std::this_thread::sleep_until(next += kStep);
    }
    std::this_thread::sleep_for(kLastPicturesWait);
    // Read after the wait, so the CPU spent on the last pictures is included, just as those
    // pictures are in the count below.
    const double cpu = cpuMs(pid) - cpuBefore;
    const Stamps presented = shown.presented();
    const std::size_t presentedFrames = presented.size() - shownBefore;
    // Read before stopMirror, while the receiver still holds what mirroring needs.
    const double rss = statusMb(pid, "VmRSS"), peak = statusMb(pid, "VmHWM");
    steward.stopMirror();

    const auto toDecoded = delays(changed, sent.decoded());
    const auto toPresented = delays(changed, presented);
    const double decodedMedian = percentile(toDecoded, 0.5), decodedP95 = percentile(toDecoded, 0.95);
    const double presentedMedian = percentile(toPresented, 0.5), presentedP95 = percentile(toPresented, 0.95);

    std::printf("figure | ours | peer | ratio | target\n--- | --- | --- | --- | ---\n");
    std::printf(
        "tavi-receiver, Xvfb %dx%d, office scene %d steps at 30/s (peer: the sent stream decoded) | - | - | - "
        "| \n",
        scene.width(), scene.height(), steps);
    // With a decoded median of 30 ms, a presented one of 45 is met (45 <= 50) at a ratio of 1.50.
    // The check for an empty list is needed because its percentile is 0, which would otherwise
    // pass as met.
    std::printf(
        "change-to-presented ms, median (peer: change-to-decoded) | %.1f | %.1f | %.2f | <= peer + 20 ms (%s)\n",
        presentedMedian, decodedMedian, presentedMedian / decodedMedian,
        verdict(!toPresented.empty() && presentedMedian <= decodedMedian + 20));
    std::printf("change-to-presented ms, p95 (peer: change-to-decoded) | %.1f | %.1f | %.2f | <= 2x median (%s)\n",
                presentedP95, decodedP95, presentedP95 / presentedMedian,
                verdict(!toPresented.empty() && presentedP95 <= 2 * presentedMedian));
    // Counts measured steps with an arrival, not all frames seen; the max avoids dividing by zero
    // when nothing was decoded.
    std::printf("steps presented (peer: decoded) of %d | %zu | %zu | %.2f | \n", steps, toPresented.size(),
                toDecoded.size(), double(toPresented.size()) / double(std::max<std::size_t>(1, toDecoded.size())));
    std::printf("frames presented out of order | %d | - | - | 0 (%s)\n", shown.outOfOrder(),
                verdict(shown.outOfOrder() == 0));
    std::printf("receiver CPU ms per presented frame | %.2f | - | - | \n",
                cpu / double(std::max<std::size_t>(1, presentedFrames)));
    std::printf("receiver RSS MB, mirroring (peak) | %.1f (%.1f) | - | - | \n", rss, peak);
    // A missed target shows only in the table; the exit code reports failure just when no measured
    // step reached the screen.
    return toPresented.empty() ? 1 : 0;
}
