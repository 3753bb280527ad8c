// Reads a child process's output line by line from a pipe, with a time-out:
// the tests that start a helper program follow it through what it prints.
// Called from the test's own thread.
#pragma once

#include <chrono>
#include <string>

class LineReader {
public:
    // fd stays the caller's to close.
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its newline, or "" when none came in time or
    // the writer closed the pipe.
    std::string readLine(std::chrono::milliseconds timeout);

private:
    int fd_;
    std::string pending_;
};
