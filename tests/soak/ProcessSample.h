// What this process holds at one moment: resident memory, threads and open
// file descriptors, read from /proc.
#pragma once

#include <string>

struct ProcessSample {
    long rssKb = 0;
    int threads = 0;
    int fds = 0;

    static ProcessSample now();
    std::string text() const;
};
