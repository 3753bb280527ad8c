// Discovery against an emulator on emulated host 1: the reply's layout, its
// options, and silence towards anything but a well-formed request.
#include "EmulatorProcess.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Starts the emulator as a child process on host 1 and talks to it in raw datagrams. Requests are
// built and replies decoded by helpers in this file, so the wire layout is checked apart from the
// engine's own codec. The network cases wait until the emulator has started, send through a Probe
// and read the answer from the same socket. Silence is shown by a receive that times out. The last
// case needs no network: it runs the program with bad options and reads its exit code and error
// output.
constexpr const char* kHostIp = "192.0.2.11";
constexpr uint16_t kDiscoveryPort = 8089;

const QStringList kOnHost1 = {QStringLiteral(TAVI_TEST_SUPPORT_DIR "/on-host"), QStringLiteral("1")};

struct Reply {
    std::vector<uint8_t> bytes;
    std::string from;
};

// A discovery socket on the client's side of the namespace.
class Probe {
public:
    Probe() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Without SO_BROADCAST Linux refuses a send to a broadcast address. The socket is not
        // bound; the kernel picks a port at the first send, and the replies come back to it.
        const int on = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    ~Probe() { ::close(socket_); }

    void send(const char* ip, const std::vector<uint8_t>& datagram) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kDiscoveryPort);
        ::inet_pton(AF_INET, ip, &to.sin_addr);
        ::sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // Returns one datagram, or nothing on a timeout or an error. The socket lives as long as the
    // Probe, so a late reply to an earlier request would be read by the next call.
    std::optional<Reply> receive(int timeoutMs) {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) <= 0)
            return std::nullopt;
        Reply reply;
        // Far larger than a valid reply, so one that is too long shows its real length instead of
        // being cut to the expected one.
        reply.bytes.resize(2048);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket_, reply.bytes.data(), reply.bytes.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            return std::nullopt;
        reply.bytes.resize(static_cast<size_t>(n));
        reply.from = ::inet_ntoa(from.sin_addr);
        return reply;
    }

private:
    int socket_;
};

// The engine's detection request: magic FF FE FD FC, the sequence number
// little-endian at offset 8, 80 bytes in all.
std::vector<uint8_t> request(uint32_t sequence, uint32_t magic = 0xFCFDFEFF, size_t size = 80) {
    std::vector<uint8_t> datagram(size, 0);
    // Below 12 bytes the loop is skipped and the datagram stays all zeros, since the sequence
    // would not fit. Otherwise the magic is written low byte first: 0xFCFDFEFF becomes FF FE FD
    // FC.
    for (int i = 0; i < 4 && size >= 12; ++i) {
        datagram[i] = static_cast<uint8_t>(magic >> (8 * i));
        datagram[8 + i] = static_cast<uint8_t>(sequence >> (8 * i));
    }
    return datagram;
}

uint32_t littleEndian32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened before the shift, because as an int a value of 80 or more in hex
    // would run into the sign bit. The offsets are not checked here; callers make sure of the
    // length first.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t bigEndian16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
uint32_t bigEndian32(const std::vector<uint8_t>& b, size_t at) {
    // Joins two 16-bit halves, high half first: 00 00 00 06 reads as 6.
    return bigEndian16(b, at) << 16 | bigEndian16(b, at + 2);
}
std::string textAt(const std::vector<uint8_t>& b, size_t at, size_t width) {
    const char* start = reinterpret_cast<const char*>(b.data() + at);
    // Stops at the first zero byte or at the field's width, so a field filled to the end does not
    // run into the next one.
    return std::string(start, strnlen(start, width));
}

struct ReplyCase {
    // Becomes the suffix of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores; each title must also be unique.
    const char* title;
    QStringList arguments;
    size_t length;
    std::string name;
    std::string serial;
    uint32_t port;
    uint32_t version[3];
    std::optional<uint32_t> mask;  // absent from a 380-byte reply
};

class DiscoveryReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(DiscoveryReply, CarriesTheConfiguredFields) {
    const ReplyCase& c = GetParam();
    EmulatorProcess emulator(c.arguments, kOnHost1);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();

    Probe probe;
    // Four different bytes, so a sequence echoed in the wrong byte order would not match.
    probe.send(kHostIp, request(0x01020304));
    const auto reply = probe.receive(5000);
    ASSERT_TRUE(reply);
    const std::vector<uint8_t>& b = reply->bytes;
    // A fatal check, because the reads below index up to the last field without bounds checks of
    // their own.
    ASSERT_EQ(b.size(), c.length);
    EXPECT_EQ(reply->from, kHostIp);
    EXPECT_EQ(littleEndian32(b, 0), 0x01EFCDABu);
    EXPECT_EQ(littleEndian32(b, 8), 0x01020304u);
    EXPECT_EQ(textAt(b, 12, 64), c.serial);
    EXPECT_EQ(textAt(b, 76, 296), c.name);
    EXPECT_EQ(bigEndian16(b, 372), c.port);
    EXPECT_EQ(bigEndian16(b, 374), c.version[0]);
    EXPECT_EQ(bigEndian16(b, 376), c.version[1]);
    EXPECT_EQ(bigEndian16(b, 378), c.version[2]);
    // A 380-byte reply ends where the mask would begin, so reading it there would go past the
    // data.
    if (c.mask) {
        EXPECT_EQ(bigEndian32(b, 380), *c.mask);
    }
}

// The short reply sets a PIN too, but has no room for the mask bit that would show it. In the last
// case the two ports differ and 9000 is expected, so the reply must carry the one from --port;
// version part 400 (01 90) needs both bytes, and the name holds multi-byte UTF-8 letters.
INSTANTIATE_TEST_SUITE_P(
    Options, DiscoveryReply,
    ::testing::Values(
        ReplyCase{"defaults", {}, 384, "Tavi Emulator", "TAVI-EMU-0001", 8080, {1, 0, 8}, 0u},
        ReplyCase{"pinSetsMaskBit0", {"--pin", "4321"}, 384, "Tavi Emulator", "TAVI-EMU-0001", 8080, {1, 0, 8}, 1u},
        ReplyCase{"shortReply",
                  {"--reply-length", "380", "--pin", "4321"},
                  380,
                  "Tavi Emulator",
                  "TAVI-EMU-0001",
                  8080,
                  {1, 0, 8},
                  std::nullopt},
        ReplyCase{"everythingChosen",
                  {"--name", QString::fromUtf8("会议室 Tavi"), "--serial", "SN-42", "--port", "9000",
                   "--signalling-port", "9100", "--receiver-version", "2.3.400", "--mask", "6"},
                  384,
                  "会议室 Tavi",
                  "SN-42",
                  9000,
                  {2, 3, 400},
                  6u}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.title; });

TEST(Discovery, AnswersBroadcastsAndEchoesEachSequenceNumber) {
    EmulatorProcess emulator({}, kOnHost1);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    Probe probe;
    const char* destinations[] = {"255.255.255.255", "192.0.2.255", kHostIp};
    // Each destination gets its own number, so a second reply to an earlier request could not pass
    // for the answer to this one.
    uint32_t sequence = 7;
    for (const char* destination : destinations) {
        SCOPED_TRACE(destination);
        probe.send(destination, request(sequence));
        const auto reply = probe.receive(5000);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->from, kHostIp);
        EXPECT_EQ(littleEndian32(reply->bytes, 8), sequence);
        ++sequence;
    }
}

TEST(Discovery, IgnoresAnythingButARequest) {
    EmulatorProcess emulator({}, kOnHost1);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    Probe probe;
    probe.send(kHostIp, request(1, 0x01EFCDAB));     // a reply's magic
    probe.send(kHostIp, request(2, 0xFCFDFEFE));     // one bit off
    probe.send(kHostIp, request(3, 0xFCFDFEFF, 8));  // too short to hold a sequence number
    probe.send(kHostIp, {});
    // One wait covers all four datagrams, as an answer to any of them would arrive on this socket.
    EXPECT_FALSE(probe.receive(1000));

    // Still answering after all that.
    probe.send(kHostIp, request(4));
    const auto reply = probe.receive(5000);
    ASSERT_TRUE(reply);
    // The number ties the reply to the last request and rules out a late answer to one of the
    // first three.
    EXPECT_EQ(littleEndian32(reply->bytes, 8), 4u);
}

TEST(Discovery, StopsAndResumesAnsweringOnCommand) {
    EmulatorProcess emulator({}, kOnHost1);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    emulator.command("discovery off");
    // The command and the request take different paths, so the test waits for the emulator to
    // confirm the change; otherwise the request might be handled first.
    ASSERT_TRUE(emulator.arrives("discoveryAnswering", field("on", false), 5000));
    Probe probe;
    probe.send(kHostIp, request(1));
    EXPECT_FALSE(probe.receive(1000));
    emulator.command("discovery on");
    ASSERT_TRUE(emulator.arrives("discoveryAnswering", field("on", true), 5000));
    probe.send(kHostIp, request(2));
    EXPECT_TRUE(probe.receive(5000));
}

TEST(Options, BadValuesAreRefusedWithAClearMessage) {
    // Each value is wrong in its own way: a length between the two used above, 380 and 384, a
    // letter in the PIN, a version with two parts, a negative count and a port above 65535.
    const QStringList bad[] = {{"--reply-length", "382"},
                               {"--pin", "12a4"},
                               {"--receiver-version", "1.0"},
                               {"--places", "-1"},
                               {"--port", "70000"}};
    for (const QStringList& arguments : bad) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(TAVI_EMULATOR_PATH), QStringList{"--headless"} + arguments);
        // The program has to refuse the option and exit by itself; one that accepted the value and
        // kept running would fail here after ten seconds.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2);
        const QByteArray complaint = process.readAllStandardError();
        // mid(2) strips the two dashes and the text puts them back, so "--port" must give "bad
        // value for --port".
        EXPECT_TRUE(complaint.contains("bad value for --" + arguments.first().mid(2).toUtf8()))
            << complaint.toStdString();
        // A mistyped PIN is not echoed back.
        EXPECT_FALSE(complaint.contains("12a4"));
    }
}

}  // namespace
