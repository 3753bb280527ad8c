/*
 * Keeps the read end of the newest pipe and polls it without waiting: no event means the write end
 * is still open.
 */
#include "FakeLogind.h"

#include <poll.h>
#include <unistd.h>

FakeLogind::~FakeLogind() {
    if (readEnd_ >= 0)
        close(readEnd_);
}

bool FakeLogind::lockOpen() const {
    pollfd watch{readEnd_, POLLIN, 0};
    return readEnd_ >= 0 && poll(&watch, 1, 0) == 0;
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& inhibitWhat, const QString& /*who*/, const QString& /*why*/,
                                            const QString& inhibitMode) {
    what = inhibitWhat;
    mode = inhibitMode;
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    if (readEnd_ >= 0)
        close(readEnd_);
    readEnd_ = ends[0];
    QDBusUnixFileDescriptor lock(ends[1]);  // keeps a copy of its own
    // Left open, this descriptor would keep the read end from ever seeing the hang-up.
    close(ends[1]);
    return lock;
}
