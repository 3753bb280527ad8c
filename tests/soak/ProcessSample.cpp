/*
 * Takes a snapshot of the calling process from Linux's /proc and formats it as one line.
 */
#include "ProcessSample.h"

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

int openDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(directory);
    // With ten files open, opendir() adds an eleventh entry; the loop counts 11 and 10 is
    // returned.
    return count - 1;  // the directory being read
}

}  // namespace

ProcessSample ProcessSample::now() {
    ProcessSample sample;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> sample.rssKb;
        else if (key == "Threads:")
            status >> sample.threads;
        // Drops the rest of the line, so that the next word read is a key again.
        status.ignore(1 << 12, '\n');
    }
    sample.fds = openDescriptors();
    return sample;
}

std::string ProcessSample::text() const {
    char line[96];
    std::snprintf(line, sizeof line, "rss %.1f MB, %d threads, %d fds", rssKb / 1024.0, threads, fds);
    return line;
}
