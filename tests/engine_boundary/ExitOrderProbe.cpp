// A client in miniature for the exit-order test: the engine through
// createSteward, mirroring to the receiver that the test plays on the
// loopback, then ending the way its first argument says:
//
//   exit_order_probe return|sigterm|twice|stalled PORT
//
//   return   on "go" from stdin deletes the engine and returns from main
//   sigterm  the same once SIGTERM arrives (through a pipe, as the client does)
//   twice    mirrors, and on "go" deletes the engine and mirrors again with a
//            second one; then as return
//   stalled  logs in on a thread of its own to a receiver that never answers;
//            on "go" deletes the engine, joins the thread and returns
//
// It prints "mirroring" each time it mirrors, "logging in" before the stalled
// login and "login returned N" after it; any failure ends it with status 2.
#include "StewardIntf.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

class NullNotify : public StewardNotify {
public:
    void onServerDetected(const _ServerInfo*) override {}
    void onCallEnd(const Reason&) override {}
    void onCallUpdate(bool) override {}
};

constexpr int kNoAudio = -4;
constexpr int kVideoMode = 2;

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& what, int result) {
    say(what + " failed: " + std::to_string(result));
    std::_Exit(2);
}

void waitForGo() {
    char line[64] = {};
    if (!std::fgets(line, sizeof line, stdin) || std::strncmp(line, "go", 2) != 0)
        fail("reading go", -1);
}

void waitForTerminate() {
    char byte = 0;
    while (read(signalPipe[0], &byte, 1) != 1) {
    }
}

std::unique_ptr<StewardIntf> newEngine(NullNotify& notify) {
    std::unique_ptr<StewardIntf> engine(createSteward(&notify));
    if (!engine)
        fail("createSteward", -1);
    if (const int result = engine->setMirrorMode(kVideoMode))
        fail("setMirrorMode", result);
    engine->setAudioDevice(kNoAudio);
    return engine;
}

void mirror(StewardIntf& engine, unsigned short port) {
    if (const int result = engine.login("127.0.0.1", port))
        fail("login", result);
    if (const int result = engine.startMirror())
        fail("startMirror", result);
    say("mirroring");
}

int stalledLogin(unsigned short port) {
    NullNotify notify;
    auto engine = newEngine(notify);
    say("logging in");
    // The thread gets the engine itself: the pointer that owns it is reset meanwhile.
    std::thread login(
        [raw = engine.get(), port] { say("login returned " + std::to_string(raw->login("127.0.0.1", port))); });
    waitForGo();
    engine.reset();
    login.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string path = argv[1];
    const auto port = static_cast<unsigned short>(std::atoi(argv[2]));
    if (path == "stalled")
        return stalledLogin(port);
    if (path == "sigterm") {
        if (pipe(signalPipe) != 0)
            return 2;
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
    }

    NullNotify notify;
    auto engine = newEngine(notify);
    mirror(*engine, port);
    if (path == "twice") {
        waitForGo();
        engine.reset();
        engine = newEngine(notify);
        mirror(*engine, port);
    }
    if (path == "sigterm")
        waitForTerminate();
    else
        waitForGo();
    engine.reset();
    return 0;
}
