// Replaces a file only once its new content is complete on the disk: the
// bytes go to a scratch file beside it ("<path>.new", owner-only by default),
// which is flushed to the disk and renamed over the old file. A failed write,
// a short one on a full disk included, leaves the old file as it was.
//
// Nothing here allocates or takes a lock, so a fatal-signal handler may use
// it as well as any one thread at a time per writer.
#pragma once

#include <climits>
#include <cstddef>
#include <sys/types.h>

class SafeFileWriter {
public:
    using WriteFunction = ssize_t (*)(int fd, const void* data, size_t length);

    SafeFileWriter() = default;
    ~SafeFileWriter() { cancel(); }
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Starts the scratch file for path, created with mode (the umask still
    // applies). False if the path is too long or the file cannot be created.
    bool open(const char* path, mode_t mode = 0600);
    // Appends; false once any write failed (later writes are not made).
    bool write(const void* data, size_t length);
    bool write(const char* text);
    // Flushes the scratch file to the disk and puts it in place of the old
    // file. False (the old file kept, the scratch file gone) if anything
    // failed since open.
    bool commit();
    // Drops the scratch file; the old file stays. Nothing after commit.
    void cancel();

    // errno of the first failure, 0 for none.
    int error() const { return error_; }
    // The scratch file, for writers that need a descriptor (backtrace's);
    // what they fail to write goes unnoticed here.
    int fd() const { return fd_; }

    // The whole content at once; error, if given, receives the errno of a
    // failure.
    static bool replace(const char* path, const void* data, size_t length, int* error = nullptr, mode_t mode = 0600);

    // Tests make a disk full: every write goes through function instead of
    // write(2); nullptr restores write(2).
    static void setWriteFunctionForTesting(WriteFunction function);

private:
    bool fail(int error);

    char path_[PATH_MAX] = {};
    char scratch_[PATH_MAX] = {};
    int fd_ = -1;
    int error_ = 0;
};
