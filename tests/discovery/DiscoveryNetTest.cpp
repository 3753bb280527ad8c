// Discovery against scripted receivers on emulated hosts 1 and 2 (192.0.2.11
// and .12). Each case runs in a namespace of its own, netns-run --hosts 2
// --addrs 2: this side is 192.0.2.1 and 198.51.100.1 on br0, its host name
// maps to 127.0.1.1 and there is no default route, as on a stock install.
#include "DetectionCodec.h"
#include "ServerDetector.h"
#include "platform/SocketErrors.h"

#include <gtest/gtest.h>

#include "LineReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs a real ServerDetector over UDP against a child process that answers as scripted, and checks
// both ends of the exchange. Requests come back as text lines through the child's stdout pipe;
// reports come through the notify callbacks, which cross from the detector's thread to the test
// under a mutex. The cases create the responder, then the notify object, then the detector, so
// that the port is open before the first request and the callback target outlives the detector.
// That something did not happen is shown by a later sentinel reply or by a short read that stays
// empty.
constexpr auto kWait = 10s;  // generous: the suite may run on a loaded machine
const char kHostIp[] = "192.0.2.11";

// The responder process on host 1, with its stdout read line by line.
class Responder {
public:
    // Returns only after the child has printed "ready", so the UDP port is bound before the caller
    // sends. A request sent earlier would be lost, since nothing here sends it again.
    explicit Responder(const std::vector<std::string>& replies, int host = 1) {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<std::string> args = {TAVI_TEST_SUPPORT "/on-host", std::to_string(host), DISCOVERY_RESPONDER};
            args.insert(args.end(), replies.begin(), replies.end());
            // The pointers borrow the strings in args, so args must stay unchanged from here to
            // execv.
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stdio buffers
            // inherited from the test process; "ready" then never arrives and the parent throws.
            _exit(127);
        }
        // With this copy of the write end left open, the pipe would not reach end of file even
        // after the child had died.
        close(out[1]);
        fd_ = out[0];
        lines_ = LineReader(fd_);
        if (readLine() != "ready")
            throw std::runtime_error("responder did not start");
    }
    ~Responder() {
        // The responder loops until it is killed, so waiting without the signal would hang. The
        // wait then reaps the child, which would otherwise stay as a zombie.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(fd_);
    }

    // The next line, or "" when none came in time.
    std::string readLine(std::chrono::milliseconds timeout = kWait) { return lines_.readLine(timeout); }

    struct Request {
        std::string destination;
        uint32_t sequence = 0;
        std::string hex;
    };
    Request readRequest(std::chrono::milliseconds timeout = kWait) {
        std::istringstream line(readLine(timeout));
        std::string word;
        Request request;
        line >> word >> request.destination >> request.sequence >> request.hex;
        return request;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    LineReader lines_{-1};
};

// Keeps a copy of each report in order of arrival, repeats included, so count() gives reports and
// not distinct receivers. The mutex guards the list, because the callback and the test run on
// different threads.
class RecordingNotify : public StewardNotify {
public:
    void onServerDetected(const _ServerInfo* info) override {
        std::lock_guard<std::mutex> guard(mutex_);
        servers_.push_back(*info);
        changed_.notify_all();
    }
    void onCallEnd(const Reason&) override {}
    void onCallUpdate(bool) override {}

    // Waits until a server with this serial was reported; returns it.
    bool waitForSerial(const std::string& serial, _ServerInfo* found = nullptr,
                       std::chrono::milliseconds timeout = kWait) {
        std::unique_lock<std::mutex> guard(mutex_);
        // The predicate searches the whole list before the first wait too, so a report that came
        // before the call also counts. It copies the earliest match while the mutex is held; on a
        // timeout *found is left untouched.
        return changed_.wait_for(guard, timeout, [&] {
            for (const auto& s : servers_)
                if (serial == s.serial) {
                    if (found)
                        *found = s;
                    return true;
                }
            return false;
        });
    }
    // Looks once without waiting. False means "dropped" only after a later reply, such as the
    // sentinel, is known to have been handled; before that it may mean "not yet".
    bool reported(const std::string& serial) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& s : servers_)
            if (serial == s.serial)
                return true;
        return false;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> guard(mutex_);
        return servers_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<_ServerInfo> servers_;
};

// The record starts zeroed and at most size - 1 bytes are copied, so the address stays terminated
// and a longer text is cut.
_ServerInfo host(const char* ip) {
    _ServerInfo info{};
    std::strncpy(info.ip, ip, sizeof info.ip - 1);
    return info;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    // The bytes are taken as unsigned: a negative char would be widened with its sign, and FF
    // would print as ffffffff instead of ff.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// The expected bytes come from the production encoder, so a match shows that the encoded request
// reached the wire unchanged, not that its layout is right.
std::string requestHex(uint32_t sequence) {
    const auto request = DetectionCodec::encodeRequest(sequence);
    return hex(std::string(request.begin(), request.end()));
}

// Scripted as the last reply. The responder answers in script order, so once END is reported the
// replies before it have had their turn.
const std::string kSentinel = "serial=END,size=384,mask=5";

// A fatal assertion leaves only the function it stands in: when a command fails, the calling test
// is marked as failed but runs on.
void shell(const std::string& command) { ASSERT_EQ(0, std::system(command.c_str())) << command; }

// Gives emulated host 2 a network of its own: its link leaves br0 for a new
// bridge br1, a /16 with 10.20.0.1 on this side and 10.20.3.4 on host 2. Its
// broadcast address is 10.20.255.255; a /24 guess, 10.20.0.255, would be an
// ordinary address there.
void moveHost2ToASecondNetwork() {
    shell(
        "ip link add br1 type bridge && ip link set br1 up && ip addr add 10.20.0.1/16 brd + dev br1 && "
        "ip link set veth2 nomaster && ip link set veth2 master br1 && "
        "ip -n host2 addr flush dev eth0 && ip -n host2 addr add 10.20.3.4/16 brd + dev eth0");
}

// The destinations of the next count requests, in any order.
std::set<std::string> destinations(Responder& responder, std::size_t count) {
    // A request that never came adds an empty string and a repeated destination collapses into one
    // entry, so either makes the set differ from an expected one of count addresses.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < count; ++i)
        seen.insert(responder.readRequest().destination);
    return seen;
}

// Sweeps every 200 ms, as a client would (if more often), until the receiver
// is reported; false when it was not in time.
bool sweepUntilReported(ServerDetector& detector, RecordingNotify& notify, const std::string& serial) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        // The result is ignored on purpose of the loop: a sweep may fail while a link is still
        // coming up, and the next round tries again. The 200 ms wait below is also the pause
        // between sweeps.
        detector.startSweep();
        if (notify.waitForSerial(serial, nullptr, 200ms))
            return true;
    }
    return false;
}

TEST(Discovery, ReplyLengthsDecideTheMaskAndALongerDatagramIsDropped) {
    struct Case {
        int size;
        bool reported;
        uint32_t mask;
    };
    // The mask fills bytes 380 to 383. Replies of 380 and 383 bytes lack all or part of it and
    // must report 0 although the script says 9; 384 carries it whole, and 385 is one byte too
    // long.
    const Case cases[] = {{380, true, 0}, {383, true, 0}, {384, true, 9}, {385, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Responder responder({"serial=CASE,mask=9,size=" + std::to_string(c.size), kSentinel});
        RecordingNotify notify;
        ServerDetector detector(&notify);
        const auto target = host(kHostIp);
        ASSERT_EQ(0, detector.detect(&target));
        _ServerInfo end{};
        ASSERT_TRUE(notify.waitForSerial("END", &end)) << "the receive thread survives the case";
        // END carries 5 and CASE carries 9, so a mask left over from the reply before would show
        // here.
        EXPECT_EQ(5u, end.mask);
        _ServerInfo info{};
        EXPECT_EQ(c.reported, notify.reported("CASE"));
        if (c.reported && notify.waitForSerial("CASE", &info)) {
            EXPECT_EQ(c.mask, info.mask);
        }
    }
}

TEST(Discovery, WrongMagicAndAStaleSequenceAreDropped) {
    // The magic is one above the accepted 01EFCDAB, and "stale" answers with the request's
    // sequence minus one. Everything else in both replies is valid, so only that field can be the
    // reason for the drop.
    Responder responder({"serial=MAGIC,magic=01EFCDAC", "serial=STALE,seq=stale", kSentinel});
    RecordingNotify notify;
    ServerDetector detector(&notify);
    const auto target = host(kHostIp);
    ASSERT_EQ(0, detector.detect(&target));
    ASSERT_TRUE(notify.waitForSerial("END"));
    EXPECT_FALSE(notify.reported("MAGIC"));
    EXPECT_FALSE(notify.reported("STALE"));
}

TEST(Discovery, ReportedRecordCarriesSenderAddressBigEndianPortAndPackedVersion) {
    // 36 ASCII letters and a two-byte letter: 38 bytes for 37 places.
    const std::string name = std::string(36, 'a') + "\xC3\xA9";
    // The name travels as hex, so none of its bytes can be taken for the commas and equals signs
    // that separate the settings.
    Responder responder({"serial=REC,port=8080,version=2.5.300,mask=1,name=" + hex(name)});
    RecordingNotify notify;
    ServerDetector detector(&notify);
    const auto target = host(kHostIp);
    ASSERT_EQ(0, detector.detect(&target));
    _ServerInfo info{};
    ASSERT_TRUE(notify.waitForSerial("REC", &info));
    EXPECT_STREQ(kHostIp, info.ip);
    EXPECT_EQ(8080, info.port);
    // The major number takes the top byte, the minor the next and the patch the low 16 bits: 2, 5
    // and 300 (0x012C) give 0x0205012C. A patch above 255 shows that both of its bytes are used.
    EXPECT_EQ(0x0205012Cu, info.version);
    EXPECT_EQ(1u, info.mask);
    EXPECT_EQ(std::string(36, 'a'), info.name) << "the letter that does not fit is left out whole";
}

TEST(Discovery, SweepSendsADirectedBroadcastPerAddressThenTheLimitedOne) {
    // Host 1 also joins the second subnet so that it hears that broadcast.
    ASSERT_EQ(0, std::system("ip -n host1 addr replace 198.51.100.11/24 dev eth0"));
    Responder responder({"serial=SWEEP"});
    RecordingNotify notify;
    ServerDetector detector(&notify);

    ASSERT_EQ(0, detector.startSweep());
    const std::vector<std::string> expected = {"192.0.2.255", "198.51.100.255", "255.255.255.255"};
    // The starting number is not known in advance, so it is taken from the first request, and the
    // other two are held against it.
    uint32_t first = 0;
    for (const auto& destination : expected) {
        const auto request = responder.readRequest();
        if (destination == expected.front())
            first = request.sequence;
        EXPECT_EQ(destination, request.destination);
        EXPECT_EQ(first, request.sequence) << "one number per sweep";
        EXPECT_EQ(requestHex(first), request.hex);
    }
    EXPECT_EQ("", responder.readLine(300ms)) << "three requests per sweep, no more";

    ASSERT_EQ(0, detector.startSweep());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(first + 1, responder.readRequest().sequence) << "each sweep advances the sequence";
    ASSERT_TRUE(notify.waitForSerial("SWEEP"));
}

TEST(Discovery, SweepReachesEveryNetworkOfAStockHostWithoutADefaultRoute) {
    char name[256] = {};
    ASSERT_EQ(0, gethostname(name, sizeof name - 1));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    ASSERT_EQ(0, getaddrinfo(name, nullptr, &hints, &found));
    // 0x7F000101 is 127.0.1.1. Looking up the host's own name therefore yields a loopback address
    // and none of the networks, which is the condition this case depends on.
    EXPECT_EQ(htonl(0x7F000101), reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr)
        << "the host name maps to 127.0.1.1";
    freeaddrinfo(found);
    ASSERT_EQ(0, std::system("test -z \"$(ip route show default)\"")) << "no default route";

    moveHost2ToASecondNetwork();
    Responder near({"serial=NEAR"}, 1);
    Responder far({"serial=FAR"}, 2);
    RecordingNotify notify;
    ServerDetector detector(&notify);
    ASSERT_EQ(0, detector.startSweep());
    EXPECT_EQ((std::set<std::string>{"192.0.2.255", "255.255.255.255"}), destinations(near, 2));
    EXPECT_EQ((std::set<std::string>{"10.20.255.255", "255.255.255.255"}), destinations(far, 2));
    EXPECT_TRUE(notify.waitForSerial("NEAR"));
    EXPECT_TRUE(notify.waitForSerial("FAR"));
}

TEST(Discovery, ASendFailingOnOneInterfaceLeavesTheOthersAndTheNextSweeps) {
    moveHost2ToASecondNetwork();
    // Netfilter refuses every datagram to br1: its sends fail with EPERM.
    shell(
        "nft add table inet cut && "
        "nft add chain inet cut out '{ type filter hook output priority 0; policy accept; }' && "
        "nft add rule inet cut out oifname br1 udp dport 8089 drop");
    Responder near({"serial=NEAR"}, 1);
    Responder far({"serial=FAR"}, 2);
    RecordingNotify notify;
    ServerDetector detector(&notify);
    EXPECT_EQ(0, detector.startSweep()) << "requests went out on br0";
    EXPECT_EQ((std::set<std::string>{"192.0.2.255", "255.255.255.255"}), destinations(near, 2));
    EXPECT_TRUE(notify.waitForSerial("NEAR"));
    EXPECT_EQ("", far.readLine(300ms));

    // The same detector goes on, so the next sweep has to try br1 again after the failure. The far
    // responder has heard nothing so far, which makes its next two requests those of the second
    // sweep.
    shell("nft delete table inet cut");
    EXPECT_EQ(0, detector.startSweep());
    EXPECT_EQ((std::set<std::string>{"10.20.255.255", "255.255.255.255"}), destinations(far, 2));
    EXPECT_TRUE(notify.waitForSerial("FAR"));
}

TEST(Discovery, NoNetworkWhenTheDetectorStartsThenOneComesUp) {
    shell("ip link set br0 down");
    // The responder binds to the wildcard address, which works while the link is down.
    Responder responder({"serial=LATER"});
    RecordingNotify notify;
    ServerDetector detector(&notify);
    EXPECT_EQ(ENETUNREACH, detector.startSweep()) << "a sweep that could send nothing says why";

    shell("ip link set br0 up");
    EXPECT_TRUE(sweepUntilReported(detector, notify, "LATER")) << "the failed sweep did not end discovery";
}

TEST(Discovery, AnInterfaceAddedBetweenSweepsIsSweptFromTheNext) {
    shell("ip link set veth2 nomaster");
    Responder far({"serial=FAR"}, 2);
    RecordingNotify notify;
    ServerDetector detector(&notify);
    // br0 still has its addresses, so the sweep succeeds although host 2 is cut off.
    ASSERT_EQ(0, detector.startSweep());
    EXPECT_EQ("", far.readLine(300ms)) << "host 2 is on no network yet";

    moveHost2ToASecondNetwork();
    EXPECT_TRUE(sweepUntilReported(detector, notify, "FAR"));
}

TEST(Discovery, DetectServerIsUnicastWithTheCurrentSequence) {
    // An empty script prints the requests but answers none.
    Responder responder({});
    RecordingNotify notify;
    ServerDetector detector(&notify);
    const auto target = host(kHostIp);
    ASSERT_EQ(0, detector.detect(&target));
    auto request = responder.readRequest();
    EXPECT_EQ(kHostIp, request.destination);
    const uint32_t before = request.sequence;
    EXPECT_EQ(requestHex(before), request.hex);

    ASSERT_EQ(0, detector.startSweep());
    // Reads off the rest of the sweep, whose last request is the limited broadcast, so that the
    // next line belongs to detect. The test for an empty destination ends the loop when a read
    // times out.
    while (request.destination != "255.255.255.255" && !request.destination.empty())
        request = responder.readRequest();
    ASSERT_EQ(0, detector.detect(&target));
    request = responder.readRequest();
    EXPECT_EQ(kHostIp, request.destination);
    EXPECT_EQ(before + 1, request.sequence) << "not advanced by detectServer";

    // Too few parts, too many parts, a part above 255, a host name and an empty text: only a full
    // dotted address is accepted, and names are not looked up.
    for (const char* bad : {"", "192.0.2", "host1", "192.0.2.300", "1.2.3.4.5"}) {
        const auto wrong = host(bad);
        EXPECT_EQ(platform::kErrorBadAddress, detector.detect(&wrong)) << bad;
    }
    _ServerInfo unterminated{};
    // Fills the whole field and leaves no terminator, so the address check has to stop at the
    // field's end.
    std::memset(unterminated.ip, '1', sizeof unterminated.ip);
    EXPECT_EQ(platform::kErrorBadAddress, detector.detect(&unterminated));
    EXPECT_EQ(platform::kErrorBadAddress, detector.detect(nullptr));
    EXPECT_EQ("", responder.readLine(300ms)) << "a bad address sends nothing";
}

TEST(Discovery, EachDetectorStartsItsSweepNumbersAtARandomPlace) {
    Responder responder({});
    RecordingNotify notify;
    const auto target = host(kHostIp);
    std::set<uint32_t> starts;
    // The detector is destroyed at the end of each round, so the three numbers come from three
    // separate starts.
    for (int i = 0; i < 3; ++i) {
        ServerDetector detector(&notify);
        ASSERT_EQ(0, detector.detect(&target));
        starts.insert(responder.readRequest().sequence);
    }
    EXPECT_EQ(3u, starts.size()) << "a reply could be made up without seeing a request";
    // Zero is also what readRequest leaves when no line came, so this catches a missing request as
    // well.
    EXPECT_EQ(0u, starts.count(0));
}

TEST(Discovery, BindsTheNextPortWhileThePreviousOnesAreTaken) {
    // The zeroed address is the wildcard, so the port is taken on every local address. The sockets
    // stay open until the detector has been tested, which leaves 8092 as the next port in line.
    auto occupy = [](uint16_t port) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local));
        return fd;
    };
    const int first = occupy(8090);
    const int second = occupy(8091);
    Responder responder({"serial=FALLBACK"});
    RecordingNotify notify;
    ServerDetector detector(&notify);
    EXPECT_EQ(8092, detector.localPort());
    const auto target = host(kHostIp);
    ASSERT_EQ(0, detector.detect(&target));
    // The responder answers to the port a request came from, so this report shows that the
    // detector sends from and listens on the fallback port.
    EXPECT_TRUE(notify.waitForSerial("FALLBACK"));
    close(first);
    close(second);
}

TEST(Discovery, StopEndsTheThreadPromptlyAndForGood) {
    Responder responder({});
    RecordingNotify notify;
    ServerDetector detector(&notify);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(0, detector.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(-1, detector.stop()) << "no thread left to wait for";

    const auto target = host(kHostIp);
    // The calls stay valid on a stopped detector: they return an error code and send nothing.
    EXPECT_EQ(platform::kErrorNotSocket, detector.detect(&target));
    EXPECT_EQ(platform::kErrorNotSocket, detector.startSweep());
    EXPECT_EQ("", responder.readLine(300ms)) << "nothing is sent after the stop";
}

TEST(Discovery, DeletingTheDetectorWhileRepliesPourInStopsTheCallbacks) {
    Responder responder({"serial=FLOOD,repeat=300"});
    RecordingNotify notify;
    auto detector = std::make_unique<ServerDetector>(&notify);
    const auto target = host(kHostIp);
    // Five requests with 300 replies each put up to 1500 datagrams on their way, so replies may
    // still be queued when the detector is destroyed.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(0, detector->detect(&target));
    ASSERT_TRUE(notify.waitForSerial("FLOOD"));
    detector.reset();
    // Counted after the destructor has returned. A receive thread still running would add to the
    // count during the pause below.
    const auto seen = notify.count();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen, notify.count());
}

}  // namespace
