// A broken device on the LAN: it answers every detection request with a
// burst of malformed datagrams (wrong lengths, up to the largest UDP payload,
// wrong magic, another sweep's number) and sprays garbage at whoever asked,
// for a bounded time and number of datagrams. Prints "sent N" when it ends.
//
//   discovery_flooder <seconds> [max-datagrams]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr uint16_t kDiscoveryPort = 8089;
constexpr uint32_t kReplyMagic = 0x01EFCDAB;
constexpr std::size_t kLargestDatagram = 65507;

void putLittle32(std::vector<uint8_t>& at, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4 && offset + i < at.size(); ++i)
        at[offset + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> reply(std::size_t size, uint32_t magic, uint32_t sequence, std::minstd_rand& random) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = uint8_t(random());
    putLittle32(bytes, 0, magic);
    putLittle32(bytes, 8, sequence);
    return bytes;
}

// Every datagram here must be refused by the receiving side.
std::vector<std::vector<uint8_t>> burst(uint32_t sequence, std::minstd_rand& random) {
    std::vector<std::vector<uint8_t>> all;
    // Replies are 380 to 384 bytes long; these lengths are not.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(12), std::size_t(379), std::size_t(385),
                             std::size_t(1500), kLargestDatagram})
        all.push_back(reply(size, kReplyMagic, sequence, random));
    all.push_back(reply(384, ~kReplyMagic, sequence, random));
    // Far from this sweep's number: a sweep sends several requests, and a
    // near number may well be the current one by the time it arrives.
    all.push_back(reply(384, kReplyMagic, sequence ^ 0x80000000u, random));
    all.push_back(reply(380, kReplyMagic, sequence - 0x10000u, random));
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <seconds> [max-datagrams]\n", argv[0]);
        return 2;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    const long maxDatagrams = argc > 2 ? std::atol(argv[2]) : 200000;

    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kDiscoveryPort);
    if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);

    std::minstd_rand random(2026);
    std::uniform_int_distribution<std::size_t> garbageSize(0, 2048);
    std::vector<uint8_t> request(2048);
    sockaddr_in asker{};
    bool asked = false;
    long sent = 0;
    auto sendTo = [&](const std::vector<uint8_t>& bytes) {
        if (sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&asker), sizeof asker) >= 0)
            ++sent;
    };
    while (std::chrono::steady_clock::now() < end && sent < maxDatagrams) {
        pollfd ready{sock, POLLIN, 0};
        if (poll(&ready, 1, asked ? 1 : 100) > 0) {
            socklen_t length = sizeof asker;
            const ssize_t n =
                recvfrom(sock, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&asker), &length);
            if (n >= 12) {
                asked = true;
                uint32_t sequence = 0;
                for (int i = 0; i < 4; ++i)
                    sequence |= uint32_t(request[8 + i]) << (8 * i);
                for (const auto& bytes : burst(sequence, random))
                    sendTo(bytes);
            }
        }
        // Between requests: a steady spray of garbage, about 20 per ms.
        for (int i = 0; asked && i < 20; ++i)
            sendTo(reply(garbageSize(random), uint32_t(random()), uint32_t(random()), random));
    }
    close(sock);
    std::printf("sent %ld\n", sent);
    return 0;
}
