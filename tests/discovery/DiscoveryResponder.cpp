// A scripted receiver for the discovery tests. It listens on UDP 8089 and
// prints one line per detection request:
//   request <destination ip> <sequence> <request bytes as hex>
// and answers each request with the replies given on the command line, in
// order. A reply is a comma-separated list of settings:
//   size=N magic=HEX seq=echo|stale port=N version=A.B.C mask=N
//   serial=TEXT name=HEX repeat=N
// It prints "ready" once it listens, and runs until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses each argument into a Reply before opening the socket, then loops: receive a datagram,
// print it, and send the encoded replies to its sender in script order. The defaults form a valid
// 384-byte reply, so a script names only what differs. The sequence is taken from the request,
// which is why encoding waits until one has come. Requests are not checked, so a malformed one is
// printed and answered too. Output is flushed line by line because a test waits at the other end
// of the pipe.
struct Reply {
    std::size_t size = 384;
    uint32_t magic = 0x01EFCDAB;
    bool stale = false;
    uint16_t port = 8080;
    uint16_t version[3] = {1, 0, 0};
    uint32_t mask = 0;
    std::string serial = "SN";
    std::string name = "receiver";
    int repeat = 1;
};

// Takes two digits at a time, so "61c3" gives the bytes 61 and C3; a single digit left at the end
// is ignored.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Reply parseReply(const std::string& spec) {
    Reply reply;
    std::stringstream items(spec);
    // Splits at commas and then at the first equals sign, so a value may contain "=" but no comma.
    // A setting given twice keeps its last value, and a version with fewer parts keeps the
    // defaults for the rest.
    for (std::string item; std::getline(items, item, ',');) {
        const auto eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (key == "size")
            reply.size = std::stoul(value);
        else if (key == "magic")
            reply.magic = std::stoul(value, nullptr, 16);
        else if (key == "seq")
            reply.stale = value == "stale";
        else if (key == "port")
            reply.port = static_cast<uint16_t>(std::stoul(value));
        else if (key == "version")
            std::sscanf(value.c_str(), "%hu.%hu.%hu", &reply.version[0], &reply.version[1], &reply.version[2]);
        else if (key == "mask")
            reply.mask = std::stoul(value);
        else if (key == "serial")
            reply.serial = value;
        else if (key == "name")
            reply.name = fromHex(value);
        else if (key == "repeat")
            reply.repeat = std::stoi(value);
        else {
            std::fprintf(stderr, "responder: unknown setting %s\n", key.c_str());
            // Ends before "ready" is printed, so a misspelt setting fails the test at once instead
            // of running it with a default.
            std::exit(2);
        }
    }
    return reply;
}

void putBig16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

std::vector<uint8_t> encode(const Reply& reply, uint32_t sequence) {
    // At least 384 bytes are allocated even for a shorter reply, so the writes at fixed offsets
    // stay in bounds. The resize at the end then cuts to the wanted size, or keeps the zero
    // padding of a longer one.
    std::vector<uint8_t> b(std::max<std::size_t>(reply.size, 384), 0);
    const uint32_t seq = reply.stale ? sequence - 1 : sequence;
    for (int i = 0; i < 4; ++i) {
        // Magic and sequence go low byte first, so 01EFCDAB is sent as AB CD EF 01. The port,
        // version and mask below go high byte first: port 8080 is 1F 90.
        b[i] = uint8_t(reply.magic >> (8 * i));
        b[8 + i] = uint8_t(seq >> (8 * i));
    }
    // The field is 64 bytes wide and at most 63 are copied, so a zero always ends the text. The
    // name has 296 bytes and the same limit of one less.
    std::memcpy(&b[12], reply.serial.data(), std::min<std::size_t>(reply.serial.size(), 63));
    std::memcpy(&b[76], reply.name.data(), std::min<std::size_t>(reply.name.size(), 295));
    putBig16(b, 372, reply.port);
    for (int i = 0; i < 3; ++i)
        putBig16(b, 374 + 2 * i, reply.version[i]);
    for (int i = 0; i < 4; ++i)
        b[380 + i] = uint8_t(reply.mask >> (24 - 8 * i));
    b.resize(reply.size);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Reply> replies;
    for (int i = 1; i < argc; ++i)
        replies.push_back(parseReply(argv[i]));

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    // Makes the kernel attach the destination address to each datagram; recvfrom alone would give
    // only the sender, and a broadcast could not be told from a unicast.
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(8089);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("responder: bind");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        uint8_t request[512];
        sockaddr_in from{};
        char control[256];
        iovec iov{request, sizeof request};
        // Built anew for each datagram, because recvmsg overwrites the name and control lengths
        // with what it used.
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(fd, &msg, 0);
        if (got < 0)
            return 1;
        in_addr destination{};
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                destination = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr;
        // A datagram too short to hold bytes 8 to 11 is printed with sequence 0, so bytes that
        // were not received are not read.
        const uint32_t sequence = got >= 12 ? uint32_t(request[8]) | uint32_t(request[9]) << 8 |
                                                  uint32_t(request[10]) << 16 | uint32_t(request[11]) << 24
                                            : 0;
        std::printf("request %s %u ", inet_ntoa(destination), sequence);
        for (ssize_t i = 0; i < got; ++i)
            std::printf("%02x", request[i]);
        std::printf("\n");
        std::fflush(stdout);
        for (const auto& reply : replies) {
            // Encoded once per request; repeat sends identical copies.
            const auto bytes = encode(reply, sequence);
            for (int n = 0; n < reply.repeat; ++n)
                sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    }
}
