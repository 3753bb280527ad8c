// How a process with the engine ends: a client in miniature (exit_order_probe)
// mirrors to a receiver played here that floods it with key-frame requests,
// then exits by each path a client takes. Its IO thread must have stopped
// before the trace library goes, and quitting must not wait for a receiver
// that does not answer. Runs in a network namespace on a virtual display.
#include "OrvelPdu.h"
#include "ScriptedPeer.h"

#include <gtest/gtest.h>

#include "LineReader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char kSettings[] = R"([RealtimeVideo]
framerate=15
preset=ultrafast
rf=28
maxbitrate=1500
width=320
height=180
)";

// Every level into a file, one message per line.
const char kLogSettings[] =
    "log4cplus.logger.tavi_cm=TRACE, out\n"
    "log4cplus.appender.out=log4cplus::FileAppender\n"
    "log4cplus.appender.out.File=tavi_cm.log\n"
    "log4cplus.appender.out.layout=log4cplus::PatternLayout\n"
    "log4cplus.appender.out.layout.ConversionPattern=%m%n\n";

// Key-frame requests sent before the probe is told to end, and the most one
// flood sends at all.
constexpr int kRequestsBeforeExit = 2000;
constexpr int kMostRequests = 400000;
constexpr auto kLongestFlood = 30s;

// A UDP port on the loopback that takes the stream and reads none of it.
class StreamSink {
public:
    StreamSink() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~StreamSink() { ::close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_ = 0;
};

// The probe as a child process: stdin and stdout through pipes, stderr into a file.
class Probe {
public:
    Probe(const std::string& path, uint16_t port, const fs::path& directory) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        const std::string errors = (directory / "stderr.txt").string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            if (chdir(directory.c_str()) != 0)
                _exit(127);
            const std::string portText = std::to_string(port);
            execl(EXIT_ORDER_PROBE, EXIT_ORDER_PROBE, path.c_str(), portText.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        lines_ = LineReader(output_);
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Probe() {
        if (!reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(input_);
        close(output_);
        close(pidfd_);
    }

    // The next line it printed, or "" when none came in time.
    std::string readLine(std::chrono::milliseconds timeout = 30s) { return lines_.readLine(timeout); }

    void tell(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(input_, text.data(), text.size()), ssize_t(text.size()));
    }
    void terminate() { kill(pid_, SIGTERM); }

    // Waits for the end; false when it is still running after timeout.
    bool ended(std::chrono::milliseconds timeout, int& status) {
        pollfd exited{pidfd_, POLLIN, 0};
        if (poll(&exited, 1, int(timeout.count())) != 1)
            return false;
        reaped_ = waitpid(pid_, &status, 0) == pid_;
        return reaped_;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    LineReader lines_{-1};
};

// Key-frame requests for one call, as fast as the connection takes them,
// until stopped, the connection breaks, or the bounds are reached.
class KeyFrameFlood {
public:
    KeyFrameFlood(ScriptedPeer& peer, const cm::CallBase& key) {
        cm::IFrameRqst request;
        request.call = key;
        thread_ = std::thread([this, &peer, message = cm::encodeMessage(request)] {
            const auto deadline = std::chrono::steady_clock::now() + kLongestFlood;
            while (!stop_ && sent_ < kMostRequests && std::chrono::steady_clock::now() < deadline && peer.send(message))
                ++sent_;
            done_ = true;
        });
    }
    ~KeyFrameFlood() {
        stop_ = true;
        thread_.join();
    }
    // Whether count requests went out while the connection lasted.
    bool reached(int count) const {
        while (sent_ < count && !done_)
            std::this_thread::yield();
        return sent_ >= count;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

class ExitOrder : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavi-exit-order-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        std::ofstream(directory_ / "TaviClient.ini") << kSettings;
        std::ofstream(directory_ / "log.properties") << kLogSettings;
    }
    void TearDown() override { fs::remove_all(directory_); }

    // Answers the probe's login and call set-up; the call's key.
    cm::CallBase acceptMirroring(Probe& probe) {
        EXPECT_TRUE(peer_.accept(30000));
        peer_.answerLogin(0, 42);
        const cm::CallBase key = peer_.readSetup(30000);
        peer_.acceptCall(key, video_.port(), audio_.port());
        std::vector<uint8_t> message;
        EXPECT_EQ(peer_.readHeader(message, 30000).msgId, uint32_t(cm::kConnectCallRqst));
        EXPECT_EQ(probe.readLine(), "mirroring");
        return key;
    }

    static int occurrences(const std::string& text, const std::string& what) {
        int count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    std::string file(const char* name) const {
        std::ifstream in(directory_ / name);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // The probe ended by itself, cleanly, with the engine's last lines last.
    void expectCleanEnd(Probe& probe, std::chrono::milliseconds within) {
        int status = -1;
        ASSERT_TRUE(probe.ended(within, status)) << "still running " << within.count() << " ms after the request";
        const std::string errors = file("stderr.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << errors;
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("log4cplus"), std::string::npos) << errors;
        // The IO thread stopped, and ACE went, while lines were still written,
        // and nothing came after.
        const std::string log = file("tavi_cm.log");
        const auto stopped = log.find("(cm::ReactorThreadImp::stop) Thread 'cm.iothread'");
        const auto fini = log.rfind("ACE fini.");
        ASSERT_NE(stopped, std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        ASSERT_NE(fini, std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        EXPECT_LT(stopped, fini);
        EXPECT_EQ(log.find('\n', fini), log.size() - 1) << log.substr(fini);
    }

    ScriptedPeer peer_;
    StreamSink video_;
    StreamSink audio_;
    fs::path directory_;
};

struct ExitPath {
    const char* path;
    int mirrors;    // engines created one after the other
    bool bySignal;  // SIGTERM rather than "go" ends the last one
};

TEST_F(ExitOrder, EveryWayOutStopsTheIoThreadBeforeTheTraceLibraryWhileTheReceiverFloods) {
    const ExitPath paths[] = {{"return", 1, false}, {"sigterm", 1, true}, {"twice", 2, false}};
    for (const ExitPath& exit : paths) {
        SCOPED_TRACE(exit.path);
        Probe probe(exit.path, peer_.port(), directory_);
        for (int mirror = 1; mirror <= exit.mirrors; ++mirror) {
            const cm::CallBase key = acceptMirroring(probe);
            KeyFrameFlood flood(peer_, key);
            ASSERT_TRUE(flood.reached(kRequestsBeforeExit));
            if (mirror < exit.mirrors) {
                probe.tell("go");
                EXPECT_TRUE(peer_.sawClose(30000)) << "the first engine's session goes with it";
            } else {
                exit.bySignal ? probe.terminate() : probe.tell("go");
                expectCleanEnd(probe, 10000ms);
            }
        }
        // Thousands of requests, a few lines: the first, then one per interval.
        EXPECT_LE(occurrences(file("tavi_cm.log"), "(Steward::onRequestIFrame)"), 3);
    }
}

TEST_F(ExitOrder, QuitDuringALoginThatIsNeverAnsweredEndsWithinASecond) {
    Probe probe("stalled", peer_.port(), directory_);
    ASSERT_EQ(probe.readLine(), "logging in");
    ASSERT_TRUE(peer_.accept(30000));
    std::vector<uint8_t> message;
    ASSERT_EQ(peer_.readHeader(message, 30000).msgId, uint32_t(cm::kLoginRqst));
    // The receiver keeps the connection and says nothing.
    probe.tell("go");
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(probe.readLine(), "login returned -1");
    expectCleanEnd(probe, 10000ms);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
}

}  // namespace
