/*
 * Mounts a small tmpfs on a fresh temporary directory, fills it through one growing file, and
 * unmounts and removes it at the end. A failed step leaves path_ empty or mounted_ false, which
 * tells the destructor what to undo.
 */
#include "FullDisk.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

FullDisk::FullDisk(int sizeKiB) {
    char pattern[] = "/tmp/tavi-full-disk.XXXXXX";
    if (!mkdtemp(pattern))
        return;
    path_ = pattern;
    const std::string options = "size=" + std::to_string(sizeKiB) + "k,mode=0700";
    mounted_ = mount("tavi-full-disk", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

FullDisk::~FullDisk() {
    if (mounted_)
        umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty())
        rmdir(path_.c_str());
}

bool FullDisk::fill() {
    const std::string filler = path_ + "/filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    // Whole blocks first, then single bytes for what a block no longer fits.
    while (write(fd, block, sizeof block) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
    // Read before close(), which may change errno.
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
}
