/*
 * Cuts a descriptor's bytes into lines, holding in pending_ whatever came after the newline for
 * the next call.
 */
#include "LineReader.h"

#include <poll.h>
#include <unistd.h>

std::string LineReader::readLine(std::chrono::milliseconds timeout) {
    // One deadline for the whole call, so bytes trickling in without a newline don't extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1)
            return "";
        char chunk[4096];
        const ssize_t got = read(fd_, chunk, sizeof chunk);
        // An unfinished line stays in pending_.
        if (got <= 0)
            return "";
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}
