// Measures, inside the namespace that bench/signalling/run makes:
//   login_to_first_frame_ms  login() called -> the emulator reports its first decoded frame
//   modify_seen_ms           requestFullscreen() called -> the emulator reports the modify
//   tcp_echo_rtt_ms          a 36-byte message to a plain TCP echo on the same host and back
// and prints the medians as key=value lines; or, with memory, the engine's
// resident memory while idle before mirroring, while mirroring and idle again
// after each of a number of mirrors (each streams until the receiver has
// counted frames twice, then stops):
//   idle_rss_start_kb, mirroring_rss_kb, idle_rss_first_kb, idle_rss_last_kb
//
//   signalling_bench measure RUNS     (the engine side; needs host 1)
//   signalling_bench memory MIRRORS   (the same)
//   signalling_bench echo PORT        (the echo peer, run on host 1)
#include "ClientSessionManager.h"
#include "Steward.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kReceiver[] = "192.0.2.11";
constexpr unsigned short kSignallingPort = 8080;
constexpr unsigned short kEchoPort = 9000;
constexpr int kEchoRounds = 200;
constexpr int kModifyRounds = 50;

// The settings the client ships for video, at a size the bench display has.
const char kSettings[] =
    "[RealtimeVideo]\nframerate=30\npreset=superfast\nrf=23\nmaxbitrate=8000\n"
    "width=1920\nheight=1080\n";

class NoNotify : public StewardNotify {
public:
    void onServerDetected(const _ServerInfo*) override {}
    void onCallEnd(const Reason&) override {}
    void onCallUpdate(bool) override {}
};

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The process's resident memory, from /proc.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The emulator on host 1 with its events read as they come.
class Emulator {
public:
    explicit Emulator(const char* statsIntervalMs = "60000") {
        process_.start(TAVI_ON_HOST, {"1", TAVI_EMULATOR_PATH, "--headless", "--stats-interval", statsIntervalMs});
    }
    ~Emulator() {
        process_.write("quit\n");
        if (!process_.waitForFinished(5000))
            process_.kill();
    }

    // Waits (bounded) for the named event and returns when it was read.
    bool waitFor(const char* name, Clock::time_point& when, int timeoutMs = 20000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            while (process_.canReadLine()) {
                const auto event = QJsonDocument::fromJson(process_.readLine()).object();
                if (event.value("event").toString() == name) {
                    when = Clock::now();
                    return true;
                }
            }
            process_.waitForReadyRead(50);
        }
        return false;
    }

private:
    QProcess process_;
};

int runEcho(unsigned short port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0)
        return 1;
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 30000) != 1)  // nobody came: stop by ourselves
        return 1;
    const int connection = accept(listener, nullptr, nullptr);
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    char buffer[4096];
    for (;;) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 30000) != 1)
            break;
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0 || send(connection, buffer, size_t(got), 0) != got)
            break;
    }
    close(connection);
    close(listener);
    return 0;
}

double measureEcho() {
    QProcess echo;
    echo.start(TAVI_ON_HOST, {"1", QCoreApplication::applicationFilePath(), "echo", QString::number(kEchoPort)});
    echo.waitForStarted(5000);
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kEchoPort);
    inet_pton(AF_INET, kReceiver, &address.sin_addr);
    bool connected = false;
    for (int attempt = 0; attempt < 50 && !connected; ++attempt) {
        connected = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<double> rtts;
    const int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    char message[36] = {};
    for (int i = 0; connected && i < kEchoRounds; ++i) {
        const auto start = Clock::now();
        if (send(sock, message, sizeof message, 0) != ssize_t(sizeof message))
            break;
        size_t got = 0;
        while (got < sizeof message) {
            const ssize_t n = recv(sock, message + got, sizeof message - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        rtts.push_back(milliseconds(Clock::now() - start));
    }
    close(sock);
    echo.waitForFinished(5000);
    return median(rtts);
}

// A scratch directory with the settings file, made current.
bool enterScratchDirectory() {
    char pattern[] = "/tmp/tavi-bench-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0)
        return false;
    std::ofstream("TaviClient.ini") << kSettings;
    return true;
}

bool listens(Emulator& emulator) {
    Clock::time_point seen;
    if (emulator.waitFor("listening", seen, 10000))
        return true;
    std::fprintf(stderr, "the emulator did not come up\n");
    return false;
}

int runMeasure(int runs) {
    if (!enterScratchDirectory())
        return 1;
    Emulator emulator;
    if (!listens(emulator))
        return 1;
    NoNotify notify;
    Steward steward(&notify);
    steward.setMirrorMode(2);
    Clock::time_point seen;

    std::vector<double> firstFrame;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        if (steward.login(kReceiver, kSignallingPort) != 0 || steward.startMirror() != 0)
            continue;
        if (emulator.waitFor("firstFrame", seen))
            firstFrame.push_back(milliseconds(seen - start));
        if (run + 1 < runs)
            steward.stopMirror();
    }

    std::vector<double> modify;
    for (int round = 0; round < kModifyRounds; ++round) {
        const auto start = Clock::now();
        if ((round % 2 ? steward.exitFullscreen() : steward.requestFullscreen()) != 0)
            break;
        if (emulator.waitFor("modify", seen, 5000))
            modify.push_back(milliseconds(seen - start));
    }
    steward.stopMirror();

    std::printf("login_to_first_frame_ms=%.1f runs=%zu\n", median(firstFrame), firstFrame.size());
    std::printf("modify_seen_ms=%.3f rounds=%zu\n", median(modify), modify.size());
    std::printf("tcp_echo_rtt_ms=%.3f\n", measureEcho());
    std::remove("TaviClient.ini");
    return 0;
}

int runMemory(int mirrors) {
    if (!enterScratchDirectory())
        return 1;
    // Frame counts every second, to tell when a mirror has streamed a while.
    Emulator emulator("1000");
    if (!listens(emulator))
        return 1;
    NoNotify notify;
    Steward steward(&notify);
    steward.setMirrorMode(2);
    steward.setAudioDevice(kAudioDefaultPlayback);  // as the client starts
    Clock::time_point seen;
    const long start = residentKb();
    long mirroring = 0, first = 0, last = 0;
    int done = 0;
    for (int mirror = 0; mirror < mirrors; ++mirror) {
        if (steward.login(kReceiver, kSignallingPort) != 0 || steward.startMirror() != 0)
            continue;
        const bool streamed = emulator.waitFor("firstFrame", seen) && emulator.waitFor("frames", seen) &&
                              emulator.waitFor("frames", seen);
        mirroring = std::max(mirroring, residentKb());
        steward.stopMirror();
        // The session goes on the IO thread.
        cm::ClientSessionManager::instance()->waitUntilIdle();
        last = residentKb();
        if (mirror == 0)
            first = last;
        done += streamed;
    }
    std::printf("idle_rss_start_kb=%ld mirroring_rss_kb=%ld idle_rss_first_kb=%ld idle_rss_last_kb=%ld mirrors=%d\n",
                start, mirroring, first, last, done);
    std::remove("TaviClient.ini");
    return done == mirrors ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "echo" && argc > 2)
        return runEcho(static_cast<unsigned short>(std::atoi(argv[2])));
    if (mode == "measure")
        return runMeasure(argc > 2 ? std::max(1, std::atoi(argv[2])) : 7);
    if (mode == "memory")
        return runMemory(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10);
    std::fprintf(stderr, "usage: signalling_bench measure [RUNS] | memory [MIRRORS] | echo PORT\n");
    return 2;
}
