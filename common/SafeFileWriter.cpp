#include "SafeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

const char kScratchSuffix[] = ".new";

// Read by every writer, set only by tests before they write.
SafeFileWriter::WriteFunction writeFunction = nullptr;

ssize_t writeSome(int fd, const void* data, size_t length) {
    return writeFunction ? writeFunction(fd, data, length) : ::write(fd, data, length);
}

}  // namespace

void SafeFileWriter::setWriteFunctionForTesting(WriteFunction function) { writeFunction = function; }

bool SafeFileWriter::open(const char* path, mode_t mode) {
    cancel();
    error_ = 0;
    const size_t length = strlen(path);
    if (length == 0 || length + sizeof kScratchSuffix > sizeof scratch_)
        return fail(ENAMETOOLONG);
    memcpy(path_, path, length + 1);
    memcpy(scratch_, path, length);
    memcpy(scratch_ + length, kScratchSuffix, sizeof kScratchSuffix);
    // A scratch file left by a crash, or a link planted in its place, goes:
    // the new one is always a fresh file of our own.
    unlink(scratch_);
    fd_ = ::open(scratch_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ < 0)
        return fail(errno);
    return true;
}

bool SafeFileWriter::write(const void* data, size_t length) {
    if (fd_ < 0 || error_ != 0)
        return false;
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = writeSome(fd_, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(written < 0 ? errno : ENOSPC);
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool SafeFileWriter::write(const char* text) { return write(text, strlen(text)); }

bool SafeFileWriter::commit() {
    if (fd_ < 0)
        return false;
    // A file system may refuse the blocks only when they go to the disk.
    if (error_ == 0 && fsync(fd_) != 0)
        error_ = errno;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && error_ == 0)
        error_ = errno;
    if (error_ == 0 && rename(scratch_, path_) != 0)
        error_ = errno;
    if (error_ != 0) {
        unlink(scratch_);
        return false;
    }
    return true;
}

void SafeFileWriter::cancel() {
    if (fd_ < 0)
        return;
    close(fd_);
    fd_ = -1;
    unlink(scratch_);
}

bool SafeFileWriter::fail(int error) {
    if (error_ == 0)
        error_ = error;
    return false;
}

bool SafeFileWriter::replace(const char* path, const void* data, size_t length, int* error, mode_t mode) {
    SafeFileWriter writer;
    const bool done = writer.open(path, mode) && writer.write(data, length) && writer.commit();
    if (error)
        *error = writer.error();
    return done;
}
