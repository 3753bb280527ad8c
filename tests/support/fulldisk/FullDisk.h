// A tiny file system of its own (tmpfs), mounted for one test and filled to
// the last byte on request, so that writes meet a full disk as on a user's
// machine. Mounting needs a private mount namespace: run the test under
// `unshare --mount --propagation private` (or netns-run), never in the
// machine's own.
#pragma once

#include <string>

class FullDisk {
public:
    // Mounts a file system of sizeKiB on a fresh directory; valid() says
    // whether that worked.
    explicit FullDisk(int sizeKiB = 64);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool valid() const { return mounted_; }
    const std::string& path() const { return path_; }
    // Takes every free block; true when the next write fails with ENOSPC.
    bool fill();

private:
    std::string path_;
    bool mounted_ = false;
};
